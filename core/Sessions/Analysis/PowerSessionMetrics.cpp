/*
 * Turns stored and live power samples into per-source segments, ranked contributors, per-app
 * network totals and trapezoid energy sums. Each observation is first reduced to a point view of
 * kind, label, AC state and percent, inferring the kind from the snapshot when none was stored.
 * PowerSegmentAccumulator feeds these points to one builder at a time and materializes it whenever
 * the kind or AC state changes. The contributor table and the network accumulator fold samples
 * into keyed maps and sort on output. WattHoursFold keeps the previous point, so each add
 * integrates one step.
 */
#include "Sessions/Analysis/PowerSessionMetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "Sessions/Analysis/PowerSessionAnalysis.h"
#include "Sessions/Analysis/SessionArithmetic.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

namespace {

// Seconds from `from` to `to`, raised to 0 when negative or not a number.
double forwardSeconds(Date from, Date to) {
    const double dt = secondsBetween(from, to);
    return dt > 0 ? dt : 0;
}

// Two absent AC states compare equal; an absent state against a known one does not.
bool sameAc(std::optional<bool> a, std::optional<bool> b) { return a == b; }

// The battery sign decides first: negative wattage on AC is a supplement, negative off AC is
// discharge, and positive while charging is charge input. Silicon power data is the fallback.
std::string_view inferredKind(const ObservedSnapshot& s) {
    if (s.battery) {
        const auto& b = *s.battery;
        if (b.acConnected && b.wattage < 0) return "batterySupplement";
        if (!b.acConnected && b.wattage < 0) return "batteryDischarge";
        if (b.isCharging && b.wattage > 0) return "batteryChargeInput";
    }
    if (s.power) return "ioReportSiliconPower";
    return "unavailable";
}

std::string_view inferredLabel(const ObservedSnapshot& s) {
    const std::string_view kind = inferredKind(s);
    if (kind == "batterySupplement") return "Battery supplement";
    if (kind == "batteryDischarge") return "Battery draw";
    if (kind == "batteryChargeInput") return "Battery charge input";
    if (kind == "ioReportSiliconPower") return "RAPL silicon power";
    // Kinds with no label of their own, such as "unavailable", fall back to the AC-based text.
    return s.battery && s.battery->acConnected ? "On AC, battery idle" : "Unavailable";
}

}  // namespace

// ---- segments -------------------------------------------------------------

void PowerSegmentBuilder::ingest(const PowerSamplePointView& point) {
    ++sampleCount;
    endedAt = point.timestamp;
    if (point.watts) {
        const double w = *point.watts;
        ++wattSampleCount;
        wattSum += w;
        if (!minWatts || w < *minWatts) minWatts = w;
        if (!maxWatts || w >= *maxWatts) maxWatts = w;
        // Each step adds a trapezoid: 10 W then 14 W 30 s later adds (10+14)/2 × 30/3600 = 0.1 Wh.
        // A step longer than maxSampleGap adds nothing and marks a coverage gap. The pair still
        // advances, so integration resumes after the gap.
        if (lastWattSample) {
            const double dt = forwardSeconds(lastWattSample->timestamp, point.timestamp);
            if (maxSampleGap && *maxSampleGap < dt)
                hasCoverageGap = true;
            else
                totalWattHours += (w + lastWattSample->watts) * 0.5 * dt / 3600;
        }
        lastWattSample = TimedWatts{point.timestamp, w};
    }
    if (point.batteryPercent) {
        if (!batteryPercentStart) batteryPercentStart = point.batteryPercent;
        batteryPercentEnd = point.batteryPercent;
    }
}

PowerSessionPowerSegment PowerSegmentBuilder::materialize() const {
    const double duration = forwardSeconds(startedAt, endedAt);
    const auto n = wattSampleCount;
    std::optional<double> energy;
    std::optional<double> average;
    // One watt sample gives that value as the average and no energy. A gap gives the plain mean
    // and no energy. Otherwise the result is energy plus a time-weighted average, e.g. 0.1 Wh over
    // 30 s is 12 W. Duration spans all samples, whether or not they carry watts.
    if (n == 1) {
        average = wattSum;
    } else if (n >= 2 && hasCoverageGap) {
        average = wattSum / static_cast<double>(n);
    } else if (n >= 2) {
        energy = totalWattHours;
        average = duration > 0 ? totalWattHours * 3600 / duration : wattSum / static_cast<double>(n);
    }
    std::optional<std::int64_t> delta;
    if (batteryPercentStart && batteryPercentEnd) delta = saturatingSub(*batteryPercentEnd, *batteryPercentStart);
    return PowerSessionPowerSegment{
        .index = index,
        .sourceKind = sourceKind,
        .sourceLabel = sourceLabel,
        .acConnected = acConnected,
        .startedAt = startedAt,
        .endedAt = endedAt,
        .durationSeconds = duration,
        .sampleCount = sampleCount,
        .wattSampleCount = wattSampleCount,
        .averageWatts = average,
        .minWatts = minWatts,
        .maxWatts = maxWatts,
        .totalWattHours = energy,
        .batteryPercentStart = batteryPercentStart,
        .batteryPercentEnd = batteryPercentEnd,
        .batteryPercentDelta = delta,
    };
}

void PowerSegmentAccumulator::ingest(const PowerSamplePoint& point) {
    ingest(PowerSamplePointView{point.timestamp, point.watts, point.sourceKind, point.sourceLabel, point.acConnected,
                                point.batteryPercent});
}

void PowerSegmentAccumulator::ingest(const PowerSamplePointView& point) {
    // A new segment starts whenever the kind or the AC state changes; a change of label alone does
    // not split.
    if (!current || current->sourceKind != point.sourceKind || !sameAc(current->acConnected, point.acConnected)) {
        if (current) segments.push_back(current->materialize());
        // The index is the count of closed segments, so indices run from 0 without holes.
        current = PowerSegmentBuilder{
            .index = static_cast<std::int64_t>(segments.size()),
            .sourceKind = std::string(point.sourceKind),
            .sourceLabel = std::string(point.sourceLabel),
            .acConnected = point.acConnected,
            .startedAt = point.timestamp,
            .endedAt = point.timestamp,
            .maxSampleGap = maxSampleGap,
        };
    }
    current->ingest(point);
}

// The open segment stays open, so later points keep extending it.
std::vector<PowerSessionPowerSegment> PowerSegmentAccumulator::closedCopy() const {
    auto all = segments;
    if (current) all.push_back(current->materialize());
    return all;
}

// ---- contributors ---------------------------------------------------------

void ContributorTable::addHelperRow(std::string_view name, double score) {
    // Zero, negative and NaN scores are dropped. The key carries a source prefix, so the same name
    // from both sources stays as two rows, each summing its own scores.
    if (!(score > 0)) return;
    auto& row = rows[std::string("pro-").append(name)];
    row = Row{std::string(name), "powermetrics", row.score + score, "derived"};
}

void ContributorTable::addActivityRow(std::string_view name, double score) {
    if (!(score > 0)) return;
    auto& row = rows[std::string("proc-").append(name)];
    row = Row{std::string(name), "/proc", row.score + score, "estimated"};
}

void ContributorTable::add(const Observation& o) {
    if (o.hasProTelemetry) {
        for (const auto& row : o.helperRows) addHelperRow(row.name, row.score);
    } else {
        for (const auto& row : o.activityRows) addActivityRow(row.name, row.score);
    }
}

std::vector<PowerSessionContributor> ContributorTable::ranked() const {
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const auto& [key, row] : rows) order.push_back(&row);
    // Sorted by score descending, then name, then source, so ties come out the same on every run.
    // Only the top five remain, and aggregate names are kept but flagged.
    std::sort(order.begin(), order.end(), [](const Row* a, const Row* b) {
        if (a->score != b->score) return a->score > b->score;
        if (a->name != b->name) return a->name < b->name;
        return a->source < b->source;
    });
    if (order.size() > 5) order.resize(5);
    std::vector<PowerSessionContributor> out;
    out.reserve(order.size());
    for (const Row* row : order)
        out.push_back(PowerSessionContributor{
            .name = row->name,
            .source = row->source,
            .score = row->score,
            .confidence = row->confidence,
            .isAggregate = PowerSessionMetrics::isKnownAggregateProcessName(row->name),
        });
    return out;
}

// ---- network apps ---------------------------------------------------------

void NetworkAppUsageAccumulator::ingest(std::span<const NetworkProcessInfo> batch, std::string_view fallbackSource,
                                        Date timestamp) {
    // Counter deltas are taken only when time moved forward and, if a gap is set, by no more than
    // that gap. Otherwise this batch only sets the new baseline.
    bool deltas = false;
    if (lastTimestamp) {
        const double dt = secondsBetween(*lastTimestamp, timestamp);
        deltas = dt > 0 && (!maxSampleGap || dt <= *maxSampleGap);
    }
    thisBatch.clear();
    for (const auto& row : batch) {
        const std::string_view source =
            row.attributionSource == NetworkAttributionSource::nettop ? std::string_view("nettop") : fallbackSource;
        // Apps are keyed by source and name, so several processes of one app sum into one entry.
        // Per-process baselines are keyed by process id and name instead. keyText is reused as the
        // buffer for both keys.
        keyText.assign(source).append("-").append(row.name);
        auto it = apps.find(std::string_view(keyText));
        if (it == apps.end()) {
            it = apps.try_emplace(keyText).first;
            it->second.name = row.name;
            it->second.source = std::string(source);
        }
        auto& app = it->second;
        ++app.sampleCount;
        if (row.bytesInPerSec >= app.peakBytesInPerSec) app.peakBytesInPerSec = row.bytesInPerSec;
        if (row.bytesOutPerSec >= app.peakBytesOutPerSec) app.peakBytesOutPerSec = row.bytesOutPerSec;
        char pid[16];
        keyText.assign(pid, std::to_chars(pid, pid + sizeof pid, row.id).ptr).append("-").append(row.name);
        if (deltas) {
            if (auto last = lastByProcess.find(std::string_view(keyText)); last != lastByProcess.end()) {
                // Only increases add. A counter that fell adds nothing and becomes the new
                // baseline.
                if (row.bytesIn > last->second.bytesIn)
                    app.totalBytesIn = saturatingAdd(app.totalBytesIn, row.bytesIn - last->second.bytesIn);
                if (row.bytesOut > last->second.bytesOut)
                    app.totalBytesOut = saturatingAdd(app.totalBytesOut, row.bytesOut - last->second.bytesOut);
            }
        }
        const Counters counters{row.bytesIn, row.bytesOut};
        // A second row with the same id and name in one batch overwrites the first row's counters.
        if (auto seen = thisBatch.find(std::string_view(keyText)); seen != thisBatch.end()) seen->second = counters;
        else thisBatch.emplace(keyText, counters);
    }
    // Processes absent from this batch lose their baseline, so when they reappear their first
    // delta is not counted.
    std::swap(lastByProcess, thisBatch);
    lastTimestamp = timestamp;
}

std::vector<PowerSessionNetworkAppUsage> NetworkAppUsageAccumulator::materialize(std::size_t limit) const {
    std::vector<PowerSessionNetworkAppUsage> out;
    for (const auto& [key, app] : apps)
        if (app.totalBytes() > 0 || app.peakBytesInPerSec > 0 || app.peakBytesOutPerSec > 0) out.push_back(app);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.totalBytes() != b.totalBytes()) return a.totalBytes() > b.totalBytes();
        const double pa = a.peakBytesInPerSec + a.peakBytesOutPerSec;
        const double pb = b.peakBytesInPerSec + b.peakBytesOutPerSec;
        if (pa != pb) return pa > pb;
        if (a.name != b.name) return a.name < b.name;
        return a.source < b.source;
    });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// ---- energy -----------------------------------------------------------------

// The two forms multiply in different orders, as they always have: sums
// stay the same to the last bit.
void PowerSessionMetrics::WattHoursFold::add(TimedWatts point) {
    // Without a gap limit, backward steps add 0 but still count as integrated. With a limit, a
    // non-positive step is skipped, a step over the limit only marks a gap, and the rest
    // integrate. In every case the new point replaces the last.
    if (last_) {
        if (!maxSampleGap_) {
            total_ += (point.watts + last_->watts) * 0.5 * forwardSeconds(last_->timestamp, point.timestamp) / 3600;
            integrated_ = true;
        } else if (const double dt = secondsBetween(last_->timestamp, point.timestamp); !(dt > 0)) {
        } else if (dt > *maxSampleGap_) {
            hasGap_ = true;
        } else {
            total_ += dt * ((point.watts + last_->watts) * 0.5) / 3600;
            integrated_ = true;
        }
    }
    last_ = point;
}

std::optional<double> PowerSessionMetrics::WattHoursFold::wattHours() const {
    // The result stays absent until at least one step has been integrated: a single point, or only
    // gap steps, gives nothing.
    if (!integrated_) return std::nullopt;
    return total_;
}

namespace PowerSessionMetrics {

// The gap is four sample intervals, but at least 120 s: 5 s gives 20, so 120; 60 s gives 240. An
// interval under 1 s, or NaN, gives 120.
double maxReliableSampleGap(double sampleInterval) {
    const double scaled = 4 * sampleInterval;
    return scaled >= 120 && sampleInterval >= 1 ? scaled : 120;
}

std::optional<double> totalWatts(const SystemPowerState& state) {
    if (auto reading = state.primaryPowerReading()) return reading->watts;
    return std::nullopt;
}

std::string totalWattsConfidence(const SystemPowerState& state) {
    if (auto reading = state.primaryPowerReading()) return std::string(rawValue(reading->confidence));
    return "unavailable";
}

std::string powerSourceKind(const SystemPowerState& state) {
    if (auto reading = state.primaryPowerReading()) return std::string(rawValue(reading->kind));
    return "unavailable";
}

std::string powerSourceLabel(const SystemPowerState& state) {
    if (auto reading = state.primaryPowerReading()) return reading->label;
    return state.battery && state.battery->acConnected ? "On AC, battery idle" : "Unavailable";
}

PowerSamplePoint livePowerPoint(const SystemPowerState& state) {
    const auto reading = state.primaryPowerReading();
    PowerSamplePoint point;
    point.timestamp = state.timestamp;
    if (reading) point.watts = reading->watts;
    point.sourceKind = reading ? std::string(rawValue(reading->kind)) : "unavailable";
    point.sourceLabel = reading ? reading->label
                                : (state.battery && state.battery->acConnected ? "On AC, battery idle" : "Unavailable");
    if (state.battery) {
        point.acConnected = state.battery->acConnected;
        point.batteryPercent = state.battery->chargePercent;
    }
    return point;
}

PowerSamplePointView storedPowerPointView(const Observation& observation) {
    const auto& sample = *observation.sample;
    // The views may point into the snapshot's strings, so use them only while the observation and
    // its snapshot exist.
    PowerSamplePointView point{
        .timestamp = sample.timestamp,
        .watts = sample.totalWatts,
        .sourceKind = "unavailable",
        .sourceLabel = "Unavailable",
        .acConnected = sample.acConnected,
        .batteryPercent = sample.batteryPercent,
    };
    // Stored kind and label win over inferred ones. Battery data in the snapshot overrides the
    // sample's AC state and percent. Without a snapshot, AC known to be off means discharge.
    if (const auto& s = observation.snapshot) {
        point.sourceKind = s->powerSourceKind ? std::string_view(*s->powerSourceKind) : inferredKind(*s);
        point.sourceLabel = s->powerSourceLabel ? std::string_view(*s->powerSourceLabel) : inferredLabel(*s);
        if (s->battery) {
            point.acConnected = s->battery->acConnected;
            point.batteryPercent = s->battery->chargePercent;
        }
    } else if (sample.acConnected == false) {
        point.sourceKind = "batteryDischarge";
        point.sourceLabel = "Battery draw";
    }
    return point;
}

PowerSamplePoint storedPowerPoint(const Observation& observation) {
    const auto view = storedPowerPointView(observation);
    return PowerSamplePoint{view.timestamp,           view.watts,       std::string(view.sourceKind),
                            std::string(view.sourceLabel), view.acConnected, view.batteryPercent};
}

PowerSamplePoint storedPowerPoint(const PowerSessionSample& sample) {
    // The view is turned into owning strings inside the call, before the decoder and the
    // observation go out of scope.
    ObservationDecoder decoder;
    Observation observation;
    observation.sample = &sample;
    observation.snapshot = decoder.snapshot(sample.snapshotData);
    return storedPowerPoint(observation);
}

std::vector<PowerSessionPowerSegment> powerSegments(std::span<const PowerSamplePoint> points,
                                                    std::optional<double> maxSampleGap) {
    PowerSegmentAccumulator accumulator{.maxSampleGap = maxSampleGap};
    for (const auto& point : points) accumulator.ingest(point);
    // Unlike closedCopy, this puts the open segment into the result.
    if (accumulator.current) accumulator.segments.push_back(accumulator.current->materialize());
    return std::move(accumulator.segments);
}

namespace {
std::vector<TimedWatts> sortedCopy(std::span<const TimedWatts> points) {
    std::vector<TimedWatts> sorted(points.begin(), points.end());
    // The sort is stable, so points with equal timestamps keep their input order, which decides
    // which pair forms each step.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedWatts& a, const TimedWatts& b) { return a.timestamp < b.timestamp; });
    return sorted;
}
}  // namespace

std::optional<double> wattHours(std::span<const TimedWatts> points) {
    WattHoursFold fold;
    for (const auto& point : sortedCopy(points)) fold.add(point);
    return fold.wattHours();
}

GapAwareEnergy wattHours(std::span<const TimedWatts> points, double maxSampleGap) {
    WattHoursFold fold(maxSampleGap);
    for (const auto& point : sortedCopy(points)) fold.add(point);
    return fold.gapAware();
}

bool isKnownAggregateProcessName(std::string_view name) { return name == "ALL_TASKS" || name == "DEAD_TASKS"; }

std::optional<double> helperRowScore(std::optional<double> energyImpact, std::optional<double> cpuTimePercent,
                                     std::optional<double> wakeupsPerSecond) {
    // The first present value is used even when it is 0: an energy impact of 0 with 5% CPU gives
    // no score, not 5.
    const auto score = energyImpact ? energyImpact : cpuTimePercent ? cpuTimePercent : wakeupsPerSecond;
    if (!score || !(*score > 0)) return std::nullopt;
    return score;
}

std::optional<std::string> energyNote(std::span<const PowerSessionPowerSegment> segments, bool hasGap) {
    std::set<std::string_view> kinds;
    for (const auto& segment : segments) {
        kinds.insert(segment.sourceKind);
        // A segment with two or more watt samples but no energy is one that the builder found a
        // gap in.
        if (!segment.totalWattHours && segment.wattSampleCount >= 2) hasGap = true;
    }
    // Mixed sources take priority over sparse coverage.
    if (kinds.size() >= 2) return std::string(mixedPowerSourcesNote);
    if (hasGap) return std::string(sparsePowerCoverageNote);
    return std::nullopt;
}

std::vector<PowerSessionContributor> topContributors(std::span<const Observation> observations) {
    ContributorTable table;
    for (const auto& o : observations) table.add(o);
    return table.ranked();
}

}  // namespace PowerSessionMetrics

}  // namespace pylonix
