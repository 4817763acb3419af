#pragma once
// Small helpers the analysis files share, and the folds each analysis runs
// over observations given one at a time in time order; not part of the
// analysis' interface.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Records/SessionObservations.h"
#include "Utilities/Date.h"

namespace pylonix::PowerSessionAnalysis {

inline Date timeOf(const Observation& o) { return o.sample->timestamp; }

inline double forwardSeconds(Date from, Date to) {
    const double dt = secondsBetween(from, to);
    return dt > 0 ? dt : 0;
}

inline std::optional<double> meanOf(double sum, std::size_t count) {
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

inline bool isDischargeObservation(const Observation& o) {
    return o.powerSourceKind() == "batteryDischarge" && o.snapshot && o.snapshot->batteryDischargeWatts;
}

// The first and the last percentage present among the observations added.
struct PercentRange {
    std::optional<std::int64_t> first{}, last{};
    void add(std::optional<std::int64_t> percent) {
        if (!percent) return;
        if (!first) first = percent;
        last = percent;
    }
};

// Each fold below keeps running figures (and a number per sample where a
// median is asked for); result() and its kin are called once, after the
// last observation.

class SamplingFold {
public:
    explicit SamplingFold(double maxGap) : maxGap_(maxGap) {}
    void add(const Observation& o);
    std::vector<PowerSessionDenseWindow> windows();
    PowerSessionSamplingConfidence result(double wallClockDuration);

private:
    // Observations split wherever a step exceeds the gap.
    struct OpenWindow {
        std::size_t first = 0;  // position of its first observation
        Date startedAt{}, endedAt{};
        std::int64_t sampleCount = 0;
        PercentRange percents{};
        double drawSum = 0;
        std::size_t draws = 0;
        PowerSessionMetrics::WattHoursFold discharge{};
    };
    void closeWindow();

    double maxGap_;
    std::size_t count_ = 0;
    Date last_{};
    std::vector<double> intervals_;  // between neighbours, for the medians
    double active_ = 0, longTotal_ = 0;
    std::int64_t longCount_ = 0;
    bool beyondGap_ = false;
    std::optional<OpenWindow> window_;
    std::vector<std::pair<PowerSessionDenseWindow, std::size_t>> closed_;  // with its first position
};

class BatteryFold {
public:
    explicit BatteryFold(double maxGap) : maxGap_(maxGap) {}
    void add(const Observation& o);
    std::vector<PowerSessionBatteryRun> dischargeRuns();
    std::optional<PowerSessionBatteryCycleInsights> result();

private:
    // Consecutive discharging observations, split wherever a step exceeds
    // the gap; each such candidate counts, a run is made of those with a
    // percentage at both ends.
    struct OpenRun {
        Date startedAt{}, endedAt{};
        std::optional<std::int64_t> percentStart{}, percentEnd{};
        std::int64_t sampleCount = 0;
        double drawSum = 0;
        PowerSessionMetrics::WattHoursFold energy{};
    };
    void closeRun();

    double maxGap_;
    std::optional<OpenRun> run_;
    std::int64_t candidates_ = 0;
    std::vector<PowerSessionBatteryRun> runs_;
    PercentRange percents_;
    std::int64_t lowest_ = 0, highest_ = 0, gained_ = 0, discharged_ = 0;
    std::optional<ObservedBattery> reference_;  // the first snapshot battery
    double voltageSum_ = 0;
    std::size_t voltages_ = 0;
};

class ChargeFold {
public:
    explicit ChargeFold(double maxGap) : maxGap_(maxGap) {}
    void add(const Observation& o);
    PowerSessionChargeBehavior result();

private:
    struct OpenRun {
        Date startedAt{}, endedAt{};
        PercentRange percents{};
        std::int64_t sampleCount = 0;
        double inputSum = 0;
    };
    void closeRun();

    double maxGap_;
    std::optional<OpenRun> run_;
    std::vector<PowerSessionChargeRun> runs_;
    std::array<std::optional<PowerSessionChargeMilestone>, 5> milestones_{};
};

class ProcessFold {
public:
    void add(const Observation& o);
    std::vector<PowerSessionProcessFamilySummary> families() const;
    PowerSessionMeasurementOverhead overhead() const;

private:
    std::string_view familyOf(const std::string& name);

    struct Sum {
        double score = 0;
        std::int64_t count = 0;
    };
    std::map<std::string_view, Sum> sums_;
    double total_ = 0, overhead_ = 0;
    std::set<std::string> overheadNames_;
    // Process names repeat across samples: each is classified once.
    std::unordered_map<std::string, std::string_view> familyCache_;
};

class ThermalFold {
public:
    void add(const Observation& o);
    PowerSessionThermalSummary result();

private:
    std::vector<double> maxima_;  // for the median and percentile
    std::int64_t maxPressure_ = 0;
    bool anyPressure_ = false;
    std::map<std::string, std::int64_t> states_;
    std::optional<std::int64_t> maxFan_;
};

class ConsistencyFold {
public:
    void add(const Observation& o);
    std::vector<PowerSessionTelemetryConsistencyCheck> result() const;

private:
    std::int64_t residualDominates_ = 0, incompleteChannels_ = 0;
};

// Runs `fold.add` over every observation of a list.
template <class Fold>
Fold& addAll(Fold& fold, std::span<const Observation> observations) {
    for (const auto& o : observations) fold.add(o);
    return fold;
}

}  // namespace pylonix::PowerSessionAnalysis
