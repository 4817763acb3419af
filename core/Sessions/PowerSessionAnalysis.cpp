#include "Sessions/PowerSessionAnalysis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "Sessions/PowerSessionMetrics.h"
#include "Sessions/SessionArithmetic.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

constexpr double longIntervalSeconds = 60.0;
constexpr std::int64_t lowSampleLimit = 3;
constexpr double highDrawWatts = 15.0;
constexpr double longWindowSeconds = 600.0;
constexpr double coverageShare = 0.5;
constexpr double strongRunSeconds = 300.0;
constexpr std::int64_t strongRunSamples = 3;
constexpr std::array<std::int64_t, 5> taperThresholds{70, 80, 90, 95, 100};
constexpr double warmCelsius = 80.0;
constexpr std::int64_t constrainedPressure = 2;
constexpr double overheadShare = 0.15;
constexpr std::string_view monitoringFamily = "monitoring overhead";

Date timeOf(const Observation& o) { return o.sample->timestamp; }

double forwardSeconds(Date from, Date to) {
    const double dt = secondsBetween(from, to);
    return dt > 0 ? dt : 0;
}

std::optional<double> meanOf(double sum, std::size_t count) {
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

bool isDischargeObservation(const Observation& o) {
    return o.powerSourceKind() == "batteryDischarge" && o.snapshot && o.snapshot->batteryDischargeWatts;
}

bool isChargingObservation(const Observation& o) {
    return o.powerSourceKind() == "batteryChargeInput" && o.snapshot && o.snapshot->batteryChargeInputWatts;
}

// Splits `observations` (in time order) into groups wherever the step from
// the group's last member is above `maxGap`; `keep` selects the members.
template <class Keep>
std::vector<std::vector<const Observation*>> groupsSplitByGap(std::span<const Observation> observations,
                                                              double maxGap, Keep&& keep) {
    std::vector<std::vector<const Observation*>> groups;
    std::vector<const Observation*> current;
    for (const auto& o : observations) {
        if (!keep(o)) continue;
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(o)) > maxGap) {
            groups.push_back(std::move(current));
            current.clear();
        }
        current.push_back(&o);
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::vector<double> intervalsOf(const std::vector<const Observation*>& group) {
    std::vector<double> out;
    if (group.size() < 2) return out;
    out.reserve(group.size() - 1);
    for (std::size_t i = 1; i < group.size(); ++i) out.push_back(forwardSeconds(timeOf(*group[i - 1]), timeOf(*group[i])));
    return out;
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> firstAndLastPercent(
    const std::vector<const Observation*>& group) {
    std::optional<std::int64_t> first, last;
    for (const auto* o : group) {
        if (auto p = o->batteryPercent()) {
            if (!first) first = p;
            last = p;
        }
    }
    return {first, last};
}

PowerSessionDenseWindow windowOf(const std::vector<const Observation*>& g, std::int64_t index) {
    const Date startedAt = timeOf(*g.front());
    const Date endedAt = timeOf(*g.back());
    const auto [start, end] = firstAndLastPercent(g);
    std::vector<TimedWatts> discharge;
    double drawSum = 0;
    for (const auto* o : g) {
        if (isDischargeObservation(*o)) {
            discharge.push_back({timeOf(*o), *o->snapshot->batteryDischargeWatts});
            drawSum += *o->snapshot->batteryDischargeWatts;
        }
    }
    PowerSessionDenseWindow w{
        .index = index,
        .startedAt = startedAt,
        .endedAt = endedAt,
        .durationSeconds = forwardSeconds(startedAt, endedAt),
        .sampleCount = static_cast<std::int64_t>(g.size()),
        .medianIntervalSeconds = median(intervalsOf(g)),
        .batteryPercentStart = start,
        .batteryPercentEnd = end,
        .batteryPercentDelta = start && end ? std::optional<std::int64_t>(saturatingSub(*end, *start)) : std::nullopt,
        .averageBatteryDrawWatts = meanOf(drawSum, discharge.size()),
        .totalWattHours = PowerSessionMetrics::wattHours(discharge),
        .confidence = "dense",
    };
    if (w.sampleCount < lowSampleLimit)
        w.confidence = "low-sample";
    else if (start && end && *start == *end && w.averageBatteryDrawWatts &&
             *w.averageBatteryDrawWatts >= highDrawWatts && w.durationSeconds >= longWindowSeconds)
        w.confidence = "suspect-flat-battery";
    return w;
}

std::string lowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct FamilyGroup {
    std::string_view label;
    std::vector<std::string_view> keywords;
};

const std::vector<FamilyGroup>& familyTable() {
    static const std::vector<FamilyGroup> table{
        {"monitoring overhead", {"pylonix", "powermetrics", "sysmond", "activity monitor", "activitymonitor"}},
        {"AI/dev assistants", {"codex", "claude", "cursor", "copilot", "chatgpt"}},
        {"dev/runtime/build",
         {"xcode", "swift", "clang", "node", "npm", "python", "ruby", "java", "cargo", "make"}},
        {"browser/WebKit", {"safari", "chrome", "firefox", "arc", "webkit", "browser"}},
        {"UI/windowing", {"windowserver", "dock", "systemuiserver"}},
        {"system security/indexing", {"mds", "spotlight", "trustd", "syspolicyd", "securityd"}},
        {"media/network", {"music", "coreaudiod", "av", "zoom", "slack", "discord", "networkd"}},
        {"database", {"postgres", "mysql", "redis", "sqlite", "mongo"}},
    };
    return table;
}

// Process names repeat across samples: each is classified once per call.
class FamilyCache {
public:
    std::string_view familyOf(const std::string& name) {
        auto [it, inserted] = cache_.try_emplace(name);
        if (inserted) it->second = processFamily(name);
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string_view> cache_;
};

}  // namespace

// ---- statistics -----------------------------------------------------------

std::vector<double> intervals(std::span<const Observation> observations) {
    std::vector<double> out;
    if (observations.size() < 2) return out;
    out.reserve(observations.size() - 1);
    for (std::size_t i = 1; i < observations.size(); ++i)
        out.push_back(forwardSeconds(timeOf(observations[i - 1]), timeOf(observations[i])));
    return out;
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::optional<double> percentile(std::vector<double> values, double p) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const double last = static_cast<double>(values.size() - 1);
    const double position = std::ceil(p * last);
    // Clamped in double first: a non-finite p must not reach the conversion.
    const double clamped = position >= 0 ? std::min(position, last) : 0;
    return values[static_cast<std::size_t>(clamped)];
}

// ---- sampling confidence --------------------------------------------------

std::vector<PowerSessionDenseWindow> denseWindows(std::span<const Observation> observations, double maxGap) {
    const auto groups = groupsSplitByGap(observations, maxGap, [](const Observation&) { return true; });
    std::vector<PowerSessionDenseWindow> windows;
    windows.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) windows.push_back(windowOf(groups[i], static_cast<std::int64_t>(i)));
    return windows;
}

PowerSessionSamplingConfidence samplingConfidence(std::span<const Observation> observations,
                                                  double wallClockDuration, double maxGap) {
    if (observations.empty()) return PowerSessionSamplingConfidence::empty();
    const auto gaps = intervals(observations);
    double active = 0, longTotal = 0;
    std::int64_t longCount = 0;
    bool beyondGap = false;
    for (const double dt : gaps) {
        if (dt <= maxGap) active += dt;
        else beyondGap = true;
        if (dt > longIntervalSeconds) {
            ++longCount;
            longTotal += dt;
        }
    }
    auto windows = denseWindows(observations, maxGap);
    const auto lowSampleWindows = std::count_if(windows.begin(), windows.end(),
                                                [](const auto& w) { return w.sampleCount < lowSampleLimit; });
    std::vector<std::string> flags;
    if (beyondGap) flags.emplace_back("long-gaps");
    if (lowSampleWindows != 0) flags.emplace_back("low-sample-window");
    const bool flatHighDraw = std::any_of(windows.begin(), windows.end(), [](const auto& w) {
        return w.averageBatteryDrawWatts && *w.averageBatteryDrawWatts >= highDrawWatts &&
               (!w.batteryPercentDelta || *w.batteryPercentDelta == 0) && w.durationSeconds >= longWindowSeconds;
    });
    if (flatHighDraw) flags.emplace_back("flat-battery-high-draw");
    if (wallClockDuration > 0 && active < coverageShare * wallClockDuration) flags.emplace_back("low-active-coverage");
    return PowerSessionSamplingConfidence{
        .wallClockDurationSeconds = wallClockDuration,
        .activeSampledDurationSeconds = active,
        .sampleCount = static_cast<std::int64_t>(observations.size()),
        .medianIntervalSeconds = median(gaps),
        .gapsOver60Seconds = longCount,
        .totalGapSeconds = longTotal,
        .lowSampleWindowCount = static_cast<std::int64_t>(lowSampleWindows),
        .flags = std::move(flags),
        .denseWindows = std::move(windows),
    };
}

// ---- battery --------------------------------------------------------------

std::vector<PowerSessionBatteryRun> dischargeRuns(std::span<const Observation> observations, double maxGap) {
    std::vector<const Observation*> sorted;
    sorted.reserve(observations.size());
    for (const auto& o : observations) sorted.push_back(&o);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Observation* a, const Observation* b) { return timeOf(*a) < timeOf(*b); });

    std::vector<std::vector<const Observation*>> candidates;
    std::vector<const Observation*> current;
    for (const auto* o : sorted) {
        if (!isDischargeObservation(*o)) {
            if (!current.empty()) candidates.push_back(std::exchange(current, {}));
            continue;
        }
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(*o)) > maxGap)
            candidates.push_back(std::exchange(current, {}));
        current.push_back(o);
    }
    if (!current.empty()) candidates.push_back(std::move(current));

    std::vector<PowerSessionBatteryRun> runs;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto& r = candidates[k];
        const auto start = r.front()->batteryPercent();
        const auto end = r.back()->batteryPercent();
        if (!start || !end) continue;
        std::vector<TimedWatts> points;
        points.reserve(r.size());
        double drawSum = 0;
        for (const auto* o : r) {
            points.push_back({timeOf(*o), *o->snapshot->batteryDischargeWatts});
            drawSum += *o->snapshot->batteryDischargeWatts;
        }
        const double duration = forwardSeconds(timeOf(*r.front()), timeOf(*r.back()));
        const auto count = static_cast<std::int64_t>(r.size());
        const std::int64_t delta = saturatingSub(*end, *start);
        const auto energy = PowerSessionMetrics::wattHours(points);
        const bool strong = duration >= strongRunSeconds && count >= strongRunSamples && delta < 0;
        std::optional<double> estimate;
        if (strong && energy) estimate = *energy / (-static_cast<double>(delta) / 100);
        runs.push_back(PowerSessionBatteryRun{
            .index = static_cast<std::int64_t>(k),
            .startedAt = timeOf(*r.front()),
            .endedAt = timeOf(*r.back()),
            .durationSeconds = duration,
            .sampleCount = count,
            .batteryPercentStart = *start,
            .batteryPercentEnd = *end,
            .batteryPercentDelta = delta,
            .averageDrawWatts = drawSum / static_cast<double>(r.size()),
            .totalWattHours = energy,
            .estimatedUsableFullBatteryWattHours = estimate,
            .confidence = strong ? "strong" : "low",
        });
    }
    return runs;
}

std::optional<PowerSessionBatteryCycleInsights> batteryInsights(std::span<const Observation> observations,
                                                                double maxGap) {
    std::vector<std::int64_t> percents;
    percents.reserve(observations.size());
    for (const auto& o : observations)
        if (auto p = o.batteryPercent()) percents.push_back(*p);
    if (percents.empty()) return std::nullopt;

    std::int64_t gained = 0, discharged = 0;
    for (std::size_t i = 1; i < percents.size(); ++i) {
        if (percents[i] > percents[i - 1]) gained = saturatingAdd(gained, saturatingSub(percents[i], percents[i - 1]));
        if (percents[i] < percents[i - 1])
            discharged = saturatingAdd(discharged, saturatingSub(percents[i - 1], percents[i]));
    }
    const auto [lowest, highest] = std::minmax_element(percents.begin(), percents.end());

    auto runs = dischargeRuns(observations, maxGap);
    double estimateSum = 0;
    std::size_t estimates = 0;
    bool anyStrong = false;
    for (const auto& run : runs) {
        if (run.confidence != "strong") continue;
        anyStrong = true;
        if (run.estimatedUsableFullBatteryWattHours) {
            estimateSum += *run.estimatedUsableFullBatteryWattHours;
            ++estimates;
        }
    }

    const ObservedBattery* reference = nullptr;
    double voltageSum = 0;
    std::size_t voltages = 0;
    for (const auto& o : observations) {
        if (!o.snapshot || !o.snapshot->battery) continue;
        if (!reference) reference = &*o.snapshot->battery;
        voltageSum += o.snapshot->battery->voltage;
        ++voltages;
    }
    std::optional<double> fullCharge, design;
    std::optional<std::int64_t> health;
    if (reference) {
        const double meanVoltage = voltageSum / static_cast<double>(voltages);
        fullCharge = meanVoltage * static_cast<double>(reference->maxCapacity) / 1000;
        design = meanVoltage * static_cast<double>(reference->designCapacity) / 1000;
        health = reference->healthPercent;
    }

    return PowerSessionBatteryCycleInsights{
        .totalPercentGained = gained,
        .totalPercentDischarged = discharged,
        .netPercent = saturatingSub(percents.back(), percents.front()),
        .lowestPercent = *lowest,
        .highestPercent = *highest,
        .dischargeRuns = std::move(runs),
        .estimatedUsableFullBatteryWattHours = meanOf(estimateSum, estimates),
        .reportedFullChargeCapacityWattHours = fullCharge,
        .reportedDesignCapacityWattHours = design,
        .reportedHealthPercent = health,
        .confidence = anyStrong ? "derived-from-continuous-discharge" : "insufficient-continuous-discharge",
        .note = anyStrong ? std::nullopt
                          : std::optional<std::string>(
                                "Continuous unplugged data was too sparse or too short for usable full-battery Wh."),
    };
}

// ---- charge ---------------------------------------------------------------

PowerSessionChargeBehavior chargeBehavior(std::span<const Observation> observations, double maxGap) {
    std::vector<const Observation*> charging;
    for (const auto& o : observations)
        if (isChargingObservation(o)) charging.push_back(&o);
    if (charging.empty()) return PowerSessionChargeBehavior::empty();

    std::vector<std::vector<const Observation*>> runs;
    std::vector<const Observation*> current;
    for (const auto* o : charging) {
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(*o)) > maxGap)
            runs.push_back(std::exchange(current, {}));
        current.push_back(o);
    }
    runs.push_back(std::move(current));

    std::vector<PowerSessionChargeRun> chargeRuns;
    chargeRuns.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        const auto [start, end] = firstAndLastPercent(r);
        double inputSum = 0;
        for (const auto* o : r) inputSum += *o->snapshot->batteryChargeInputWatts;
        const auto count = static_cast<std::int64_t>(r.size());
        chargeRuns.push_back(PowerSessionChargeRun{
            .index = static_cast<std::int64_t>(i),
            .startedAt = timeOf(*r.front()),
            .endedAt = timeOf(*r.back()),
            .elapsedSeconds = forwardSeconds(timeOf(*r.front()), timeOf(*r.back())),
            .sampleCount = count,
            .batteryPercentStart = start,
            .batteryPercentEnd = end,
            .averageChargeInputWatts = meanOf(inputSum, r.size()),
            .confidence = count < 3 ? "low-sample" : "observed",
        });
    }

    std::vector<PowerSessionChargeMilestone> milestones;
    for (const std::int64_t threshold : taperThresholds) {
        for (const auto* o : charging) {
            const auto percent = o->batteryPercent();
            if (percent && *percent >= threshold) {
                milestones.push_back(PowerSessionChargeMilestone{
                    .percent = threshold,
                    .timestamp = timeOf(*o),
                    .inputWatts = o->snapshot->batteryChargeInputWatts,
                });
                break;
            }
        }
    }
    return PowerSessionChargeBehavior{
        .chargeRuns = std::move(chargeRuns),
        .taperMilestones = std::move(milestones),
        .note = "Charge-input watts are battery charge flow, not discharge watts or total system load.",
    };
}

// ---- processes ------------------------------------------------------------

std::string_view processFamily(std::string_view processName) {
    const std::string lower = lowerCased(processName);
    for (const auto& group : familyTable())
        for (const auto keyword : group.keywords)
            if (lower.find(keyword) != std::string::npos) return group.label;
    return "other";
}

std::vector<const ObservedProcessRow*> processScores(const Observation& observation) {
    std::vector<const ObservedProcessRow*> rows;
    if (observation.hasProTelemetry) {
        for (const auto& row : observation.helperRows)
            if (!row.isAggregate && !PowerSessionMetrics::isKnownAggregateProcessName(row.name)) rows.push_back(&row);
    } else {
        for (const auto& row : observation.activityRows) rows.push_back(&row);
    }
    return rows;
}

std::vector<PowerSessionProcessFamilySummary> processFamilySummaries(std::span<const Observation> observations) {
    struct Sum {
        double score = 0;
        std::int64_t count = 0;
    };
    std::map<std::string_view, Sum> sums;
    FamilyCache families;
    for (const auto& o : observations) {
        for (const auto* row : processScores(o)) {
            auto& sum = sums[families.familyOf(row->name)];
            sum.score += row->score;
            ++sum.count;
        }
    }
    std::vector<PowerSessionProcessFamilySummary> out;
    out.reserve(sums.size());
    for (const auto& [family, sum] : sums)
        out.push_back(PowerSessionProcessFamilySummary{
            .family = std::string(family),
            .score = sum.score,
            .sampleCount = sum.count,
            .confidence = "relative-observed-impact",
            .note = "Grouped powermetrics/proc scores are relative attribution, not validated per-process Wh.",
        });
    // Equal scores keep the family names' order (the map's), so the result is
    // the same on every run.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return out;
}

PowerSessionMeasurementOverhead measurementOverheadSummary(std::span<const PowerSessionProcessFamilySummary>,
                                                           std::span<const Observation> observations) {
    double total = 0, overhead = 0;
    std::set<std::string> names;
    FamilyCache families;
    for (const auto& o : observations) {
        for (const auto* row : processScores(o)) {
            total += row->score;
            if (families.familyOf(row->name) == monitoringFamily) {
                overhead += row->score;
                names.insert(row->name);
            }
        }
    }
    const std::optional<double> fraction = total > 0 ? std::optional<double>(overhead / total) : std::nullopt;
    const bool observed = fraction && *fraction >= overheadShare;
    return PowerSessionMeasurementOverhead{
        .observed = observed,
        .overheadScore = overhead,
        .totalObservedProcessScore = total,
        .overheadFraction = fraction,
        .processNames = std::vector<std::string>(names.begin(), names.end()),
        .note = observed
                    ? "Measurement overhead observed in process impact; treat process rankings as affected by the "
                      "observer."
                    : "No large Pylonix/powermetrics/sysmond/monitoring-tool share was observed in process impact.",
    };
}

// ---- thermal and consistency ----------------------------------------------

PowerSessionThermalSummary thermalSummary(std::span<const Observation> observations) {
    std::vector<double> maxima;
    maxima.reserve(observations.size());
    std::int64_t maxPressure = 0;
    bool anyPressure = false;
    std::map<std::string, std::int64_t> states;
    std::optional<std::int64_t> maxFan;
    for (const auto& o : observations) {
        const auto& s = *o.sample;
        if (s.maxTemperature) maxima.push_back(*s.maxTemperature);
        else if (o.snapshot && o.snapshot->maxSensorTemperature) maxima.push_back(*o.snapshot->maxSensorTemperature);
        if (!anyPressure || s.thermalPressure > maxPressure) maxPressure = s.thermalPressure;
        anyPressure = true;
        if (o.snapshot) ++states[o.snapshot->thermalState];
        std::optional<std::int64_t> fan = s.maxFanRPM;
        if (!fan && o.snapshot) fan = o.snapshot->maxFanRPM;
        if (fan && (!maxFan || *fan > *maxFan)) maxFan = fan;
    }
    std::optional<double> hottest;
    if (!maxima.empty()) hottest = *std::max_element(maxima.begin(), maxima.end());
    const bool constrained = maxPressure >= constrainedPressure;
    std::string verdict = "cool";
    if (constrained) verdict = "thermally-constrained";
    else if (hottest && *hottest >= warmCelsius) verdict = "warm-not-constrained";

    std::vector<PowerSessionThermalPressureState> pressureStates;
    pressureStates.reserve(states.size());
    for (const auto& [state, count] : states) pressureStates.push_back({.state = state, .sampleCount = count});

    return PowerSessionThermalSummary{
        .maxTemperatureCelsius = hottest,
        .medianMaxSensorTemperatureCelsius = median(maxima),
        .p95MaxSensorTemperatureCelsius = percentile(std::move(maxima), 0.95),
        .maxFanRPM = maxFan,
        .maxThermalPressure = maxPressure,
        .pressureStates = std::move(pressureStates),
        .thermalPressureWasTriggered = maxPressure > 0,
        .verdict = std::move(verdict),
        .note = constrained ? "The system's thermal pressure reported constraint."
                            : "Warm sensor readings are not treated as throttling without the system's pressure evidence.",
    };
}

std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks(
    std::span<const Observation> observations) {
    std::int64_t residualDominates = 0, incompleteChannels = 0;
    for (const auto& o : observations) {
        if (!o.snapshot) continue;
        const auto& s = *o.snapshot;
        if (o.powerSourceKind() == "batteryDischarge" && s.batteryDischargeWatts && *s.batteryDischargeWatts >= 20.0) {
            const double draw = *s.batteryDischargeWatts;
            std::optional<double> silicon = s.siliconWatts;
            if (!silicon && s.power) silicon = s.power->systemPower;
            const bool siliconNearZero = !silicon || *silicon < 1.0;
            const double residual = s.unattributedPower      ? *s.unattributedPower
                                    : s.displayAndOtherPower ? *s.displayAndOtherPower
                                                             : 0;
            if (siliconNearZero && residual >= 0.75 * draw) ++residualDominates;
        }
        if (s.power && !s.power->siliconChannelsComplete) ++incompleteChannels;
    }
    std::vector<PowerSessionTelemetryConsistencyCheck> checks;
    if (residualDominates > 0)
        checks.push_back({
            .code = "battery-draw-residual-dominates",
            .severity = "warning",
            .message = "Battery draw was high while RAPL silicon watts were near zero; unattributed power "
                       "dominated and should not be read as measured display power.",
            .sampleCount = residualDominates,
        });
    if (incompleteChannels > 0)
        checks.push_back({
            .code = "incomplete-silicon-channels",
            .severity = "info",
            .message = "Some RAPL samples were missing silicon aggregate channels; residual/unattributed power "
                       "absorbs the missing rails.",
            .sampleCount = incompleteChannels,
        });
    return checks;
}

// ---- driver ---------------------------------------------------------------

Result analyze(const PowerSession& session, std::span<const PowerSessionSample> samples) {
    const auto observations = observeSession(samples);
    return analyze(session, std::span<const Observation>(observations));
}

Result analyze(const PowerSession& session, std::span<const Observation> observations) {
    const double maxGap = PowerSessionMetrics::maxReliableSampleGap(session.sampleInterval);
    Date end = session.startedAt;
    if (session.endedAt) end = *session.endedAt;
    else if (!observations.empty()) end = timeOf(observations.back());
    const double wallClock = forwardSeconds(session.startedAt, end);

    Result result;
    result.samplingConfidence = samplingConfidence(observations, wallClock, maxGap);
    result.processFamilies = processFamilySummaries(observations);
    result.measurementOverhead = measurementOverheadSummary(result.processFamilies, observations);
    result.batteryInsights = batteryInsights(observations, maxGap);
    result.chargeBehavior = chargeBehavior(observations, maxGap);
    result.thermalSummary = thermalSummary(observations);
    result.telemetryConsistencyChecks = telemetryConsistencyChecks(observations);
    return result;
}

}  // namespace pylonix::PowerSessionAnalysis
