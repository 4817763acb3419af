/*
 * Builds a stored session's summary and the metric pieces it is made of: power segments split by
 * source kind and AC state, energy by trapezoid integration that skips long gaps, a ranked
 * contributor table, and per-app network totals from counter deltas. `summary` runs four
 * independent passes over the observations at once (power and thermal statistics, network, the
 * analysis, the contributors), then combines energy and segments. It withholds energy and the
 * average when sources mix or coverage has a gap. `maxReliableSampleGap` sets the one gap
 * threshold that segments, energy and network totals all share. The live and stored point helpers
 * map a snapshot or a stored sample to a PowerSamplePoint with its kind, label, AC state and
 * percent.
 */
#include "Sessions/PowerSessionMetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "Sessions/PowerSessionAnalysis.h"
#include "Sessions/SessionArithmetic.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

namespace {

// Seconds from `from` to `to`, raised to 0 when negative or not a number.
double forwardSeconds(Date from, Date to) {
    // A NaN also becomes 0, because `dt > 0` is false for it.
    const double dt = secondsBetween(from, to);
    return dt > 0 ? dt : 0;
}

// Two unknown states match, but unknown and false do not, so a switch between them starts a new
// segment.
bool sameAc(std::optional<bool> a, std::optional<bool> b) { return a == b; }

// Used only when a stored snapshot carries no kind of its own. Example: AC connected at -5 W gives
// batterySupplement. Zero wattage, or charging at zero or less, falls through to the silicon-power
// or unavailable case.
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
    // Only in the fallback case does the AC state choose the label.
    return s.battery && s.battery->acConnected ? "On AC, battery idle" : "Unavailable";
}

}  // namespace

// ---- segments -------------------------------------------------------------

void PowerSegmentBuilder::ingest(const PowerSamplePointView& point) {
    // Every point counts and extends the segment's end, even one without watts, so the duration
    // covers samples that have no reading.
    ++sampleCount;
    endedAt = point.timestamp;
    if (point.watts) {
        const double w = *point.watts;
        ++wattSampleCount;
        wattSum += w;
        if (!minWatts || w < *minWatts) minWatts = w;
        if (!maxWatts || w >= *maxWatts) maxWatts = w;
        if (lastWattSample) {
            const double dt = forwardSeconds(lastWattSample->timestamp, point.timestamp);
            // A step over the gap marks the segment and adds no area, but `lastWattSample` still
            // moves on, so the next step integrates again. Example: 100 W then 120 W 10 s apart
            // adds 220 × 0.5 × 10 / 3600 ≈ 0.306 Wh.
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
    // A single reading is its own average. After a gap, the average is a plain mean and no energy
    // is given. Otherwise the average is time-weighted. Example: 0.306 Wh over 10 s gives 0.306 ×
    // 3600 / 10 ≈ 110 W.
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
    // The view borrows the point's strings only for this call; a new builder copies the kind and
    // label into its own strings.
    ingest(PowerSamplePointView{point.timestamp, point.watts, point.sourceKind, point.sourceLabel, point.acConnected,
                                point.batteryPercent});
}

void PowerSegmentAccumulator::ingest(const PowerSamplePointView& point) {
    // A new segment starts only when the kind or the AC state changes; a change of label alone
    // stays in the current segment.
    if (!current || current->sourceKind != point.sourceKind || !sameAc(current->acConnected, point.acConnected)) {
        if (current) segments.push_back(current->materialize());
        // The index equals the number of closed segments, so indices run 0, 1, 2 and so on.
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

std::vector<PowerSessionPowerSegment> PowerSegmentAccumulator::closedCopy() const {
    // Works on a copy, so the open segment stays open and ingest can continue afterwards.
    auto all = segments;
    if (current) all.push_back(current->materialize());
    return all;
}

// ---- contributors ---------------------------------------------------------

void ContributorTable::addHelperRow(std::string_view name, double score) {
    // Zero, negative and NaN scores are dropped. The key prefix keeps the same name from the two
    // sources as separate rows. The score accumulates while the other fields are rewritten.
    if (!(score > 0)) return;
    auto& row = rows[std::string("pro-").append(name)];
    row = Row{std::string(name), "powermetrics", row.score + score, "derived"};
}

void ContributorTable::addActivityRow(std::string_view name, double score) {
    if (!(score > 0)) return;
    auto& row = rows[std::string("proc-").append(name)];
    row = Row{std::string(name), "/proc", row.score + score, "estimated"};
}

std::vector<PowerSessionContributor> ContributorTable::ranked() const {
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const auto& [key, row] : rows) order.push_back(&row);
    // Ordered by score descending, then name and source ascending, so ties rank the same on every
    // run; only the top five are kept.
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
    bool deltas = false;
    if (lastTimestamp) {
        const double dt = secondsBetween(*lastTimestamp, timestamp);
        // Totals grow only when the step since the last batch is positive and within the gap, so
        // the first batch, and a batch after a gap, only sets the baselines.
        deltas = dt > 0 && (!maxSampleGap || dt <= *maxSampleGap);
    }
    thisBatch.clear();
    for (const auto& row : batch) {
        const std::string_view source =
            row.attributionSource == NetworkAttributionSource::nettop ? std::string_view("nettop") : fallbackSource;
        // The shared buffer first holds the app key, "source-name", so rows from several processes
        // of one app add into one entry.
        keyText.assign(source).append("-").append(row.name);
        auto it = apps.find(std::string_view(keyText));
        if (it == apps.end()) {
            it = apps.try_emplace(keyText).first;
            it->second.name = row.name;
            it->second.source = std::string(source);
        }
        auto& app = it->second;
        ++app.sampleCount;
        // Peaks are kept even when no deltas are taken.
        if (row.bytesInPerSec >= app.peakBytesInPerSec) app.peakBytesInPerSec = row.bytesInPerSec;
        if (row.bytesOutPerSec >= app.peakBytesOutPerSec) app.peakBytesOutPerSec = row.bytesOutPerSec;
        char pid[16];
        // The buffer is then reused for the per-process key, "pid-name", so a pid that comes back
        // under another name does not match its old counters.
        keyText.assign(pid, std::to_chars(pid, pid + sizeof pid, row.id).ptr).append("-").append(row.name);
        if (deltas) {
            if (auto last = lastByProcess.find(std::string_view(keyText)); last != lastByProcess.end()) {
                // Counters that fall (a reset or a new process) add nothing. Example: a baseline
                // of 1000 then 1500 adds 500; then 200 adds 0.
                if (row.bytesIn > last->second.bytesIn)
                    app.totalBytesIn = saturatingAdd(app.totalBytesIn, row.bytesIn - last->second.bytesIn);
                if (row.bytesOut > last->second.bytesOut)
                    app.totalBytesOut = saturatingAdd(app.totalBytesOut, row.bytesOut - last->second.bytesOut);
            }
        }
        const Counters counters{row.bytesIn, row.bytesOut};
        // When a process appears twice in one batch, its last row becomes the baseline.
        if (auto seen = thisBatch.find(std::string_view(keyText)); seen != thisBatch.end()) seen->second = counters;
        else thisBatch.emplace(keyText, counters);
    }
    // This batch becomes the baseline, and the old map is cleared on the next call for reuse. A
    // process missing from this batch loses its baseline.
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

namespace PowerSessionMetrics {

double maxReliableSampleGap(double sampleInterval) {
    const double scaled = 4 * sampleInterval;
    // Four intervals, with a floor of 120 s. Example: 10 s gives 120, 60 s gives 240, and a NaN
    // interval gives 120.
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
    // Without a reading, the label depends only on whether AC is connected.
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
    // Without a battery, acConnected and batteryPercent stay unset.
    if (state.battery) {
        point.acConnected = state.battery->acConnected;
        point.batteryPercent = state.battery->chargePercent;
    }
    return point;
}

PowerSamplePointView storedPowerPointView(const Observation& observation) {
    const auto& sample = *observation.sample;
    PowerSamplePointView point{
        .timestamp = sample.timestamp,
        .watts = sample.totalWatts,
        .sourceKind = "unavailable",
        .sourceLabel = "Unavailable",
        .acConnected = sample.acConnected,
        .batteryPercent = sample.batteryPercent,
    };
    // The snapshot's stored kind and label are preferred over inferred ones, and its battery
    // values replace the sample's. The views point into the snapshot, so the observation must
    // outlive the result.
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
    // The strings are copied so that the point outlives the observation.
    return PowerSamplePoint{view.timestamp,           view.watts,       std::string(view.sourceKind),
                            std::string(view.sourceLabel), view.acConnected, view.batteryPercent};
}

PowerSamplePoint storedPowerPoint(const PowerSessionSample& sample) {
    // A temporary decoder and observation are made for this one sample; the copy inside
    // `storedPowerPoint` keeps the result valid after they go.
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
    // Closes the last open segment, as `closedCopy` does, and takes the segments without copying.
    if (accumulator.current) accumulator.segments.push_back(accumulator.current->materialize());
    return std::move(accumulator.segments);
}

namespace {
std::vector<TimedWatts> sortedCopy(std::span<const TimedWatts> points) {
    std::vector<TimedWatts> sorted(points.begin(), points.end());
    // The sort is stable, so equal timestamps keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedWatts& a, const TimedWatts& b) { return a.timestamp < b.timestamp; });
    return sorted;
}
}  // namespace

std::optional<double> wattHours(std::span<const TimedWatts> points) {
    if (points.size() < 2) return std::nullopt;
    const auto sorted = sortedCopy(points);
    double total = 0;
    // No gap check is made here; backward or NaN steps add nothing through `forwardSeconds`. Fewer
    // than two points give no energy.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        total += (sorted[i].watts + sorted[i - 1].watts) * 0.5 * forwardSeconds(sorted[i - 1].timestamp,
                                                                                 sorted[i].timestamp) / 3600;
    return total;
}

GapAwareEnergy wattHours(std::span<const TimedWatts> points, double maxSampleGap) {
    GapAwareEnergy result;
    if (points.size() < 2) return result;
    const auto sorted = sortedCopy(points);
    double total = 0;
    bool integrated = false;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double dt = secondsBetween(sorted[i - 1].timestamp, sorted[i].timestamp);
        // Non-positive and NaN steps are skipped. Steps over the gap mark `hasGap` and are skipped
        // too. Example: points at 0, 10 and 300 s with a gap of 120 integrate only the first step.
        if (!(dt > 0)) continue;
        if (dt > maxSampleGap) {
            result.hasGap = true;
            continue;
        }
        total += dt * ((sorted[i].watts + sorted[i - 1].watts) * 0.5) / 3600;
        integrated = true;
    }
    // Energy is reported only if at least one step was integrated; otherwise it stays empty even
    // when points exist.
    if (integrated) result.wattHours = total;
    return result;
}

bool isKnownAggregateProcessName(std::string_view name) { return name == "ALL_TASKS" || name == "DEAD_TASKS"; }

std::optional<double> helperRowScore(std::optional<double> energyImpact, std::optional<double> cpuTimePercent,
                                     std::optional<double> wakeupsPerSecond) {
    // The first metric that is present wins, not the first positive one. Example: an energyImpact
    // of 0 with a cpuTimePercent of 12 gives no score.
    const auto score = energyImpact ? energyImpact : cpuTimePercent ? cpuTimePercent : wakeupsPerSecond;
    if (!score || !(*score > 0)) return std::nullopt;
    return score;
}

std::optional<std::string> energyNote(std::span<const PowerSessionPowerSegment> segments, bool hasGap) {
    std::set<std::string_view> kinds;
    for (const auto& segment : segments) {
        kinds.insert(segment.sourceKind);
        // A segment with two or more watt samples but no energy had a coverage gap.
        if (!segment.totalWattHours && segment.wattSampleCount >= 2) hasGap = true;
    }
    // Mixed sources take precedence over the gap note.
    if (kinds.size() >= 2) return std::string(mixedPowerSourcesNote);
    if (hasGap) return std::string(sparsePowerCoverageNote);
    return std::nullopt;
}

std::vector<PowerSessionContributor> topContributors(std::span<const Observation> observations) {
    ContributorTable table;
    for (const auto& o : observations) {
        // Each observation adds either its helper rows or its activity rows, never both.
        if (o.hasProTelemetry) {
            for (const auto& row : o.helperRows) table.addHelperRow(row.name, row.score);
        } else {
            for (const auto& row : o.activityRows) table.addActivityRow(row.name, row.score);
        }
    }
    return table.ranked();
}

PowerSessionSummary summary(const PowerSession& session, std::span<const PowerSessionSample> samples) {
    if (samples.empty()) return PowerSessionSummary::empty();
    std::size_t unreadable = 0;
    // Samples that cannot be read are left out of the observations and only counted.
    const auto observations = observeSession(samples, &unreadable);
    PowerSessionSummary result = summary(session, std::span<const Observation>(observations));
    result.unreadableSampleCount = static_cast<std::int64_t>(unreadable);
    return result;
}

PowerSessionSummary summary(const PowerSession& session, std::span<const Observation> observations) {
    if (observations.empty()) return PowerSessionSummary::empty();
    const PowerSessionSample& last = *observations.back().sample;

    // Duration from the start to the later of the last sample and the end.
    Date end = last.timestamp;
    // The end is the later of the last sample and the session's end, and a negative duration is
    // clamped to 0.
    if (session.endedAt && *session.endedAt > end) end = *session.endedAt;
    const double rawDuration = secondsBetween(session.startedAt, end);
    const double durationSeconds = rawDuration > 0 ? rawDuration : 0;

    const double gap = maxReliableSampleGap(session.sampleInterval);

    std::vector<TimedWatts> wattPoints;
    wattPoints.reserve(observations.size());
    PowerSegmentAccumulator segmentAccumulator{.maxSampleGap = gap};
    NetworkAppUsageAccumulator networkApps{.maxSampleGap = gap};
    std::optional<double> minWatts, maxWatts;
    double wattSum = 0;
    std::optional<std::int64_t> batteryStart, batteryEnd;
    std::int64_t maxPressure = 0;
    bool anyPressure = false;
    std::optional<double> maxTemperature;
    std::optional<std::int64_t> maxFan;
    double peakIn = 0, peakOut = 0;
    std::uint64_t bytesIn = 0, bytesOut = 0;
    std::optional<Date> lastNetworkTime;

    // The analysis and the contributor table read the observations apart
    // from the two loops below, and the network's loop (a lookup by name for
    // every process of every sample) apart from the power's, so all four run
    // side by side.
    PowerSessionAnalysis::Result analysis;
    std::vector<PowerSessionContributor> contributors;
    // Each pass writes only its own variables and all of them only read the observations; any
    // state shared across passes would need synchronization.
    parallelInvoke(
        [&] {
            for (const auto& o : observations) {
                const auto& s = *o.sample;
                if (s.totalWatts) {
                    const double w = *s.totalWatts;
                    wattPoints.push_back({s.timestamp, w});
                    wattSum += w;
                    if (!minWatts || w < *minWatts) minWatts = w;
                    if (!maxWatts || w > *maxWatts) maxWatts = w;
                }
                segmentAccumulator.ingest(storedPowerPointView(o));
                if (s.batteryPercent) {
                    if (!batteryStart) batteryStart = s.batteryPercent;
                    batteryEnd = s.batteryPercent;
                }
                // The first observation seeds the peak even below zero, as in the thermal summary.
                if (!anyPressure || s.thermalPressure > maxPressure) maxPressure = s.thermalPressure;
                anyPressure = true;
                if (s.maxTemperature && (!maxTemperature || *s.maxTemperature > *maxTemperature))
                    maxTemperature = s.maxTemperature;
                if (s.maxFanRPM && (!maxFan || *s.maxFanRPM > *maxFan)) maxFan = s.maxFanRPM;
            }
        },
        [&] {
            for (const auto& o : observations) {
                const auto& s = *o.sample;
                if (o.snapshot && o.snapshot->network) {
                    const auto& net = *o.snapshot->network;
                    if (net.totalBytesInPerSec > peakIn) peakIn = net.totalBytesInPerSec;
                    if (net.totalBytesOutPerSec > peakOut) peakOut = net.totalBytesOutPerSec;
                    if (lastNetworkTime) {
                        const double dt = secondsBetween(*lastNetworkTime, s.timestamp);
                        // Bytes are the current snapshot's rate times the step since the previous
                        // network snapshot, within the gap. Example: 1000 B/s over 5 s adds 5000
                        // bytes.
                        if (dt > 0 && dt <= gap) {
                            bytesIn = saturatingAdd(bytesIn, truncatedBytes(net.totalBytesInPerSec * dt));
                            bytesOut = saturatingAdd(bytesOut, truncatedBytes(net.totalBytesOutPerSec * dt));
                        }
                    }
                    lastNetworkTime = s.timestamp;
                    networkApps.ingest(net.processes, net.attributionSource, s.timestamp);
                }
            }
        },
        [&] { analysis = PowerSessionAnalysis::analyze(session, observations); },
        [&] { contributors = topContributors(observations); });
    auto segments = segmentAccumulator.closedCopy();

    const auto energy = wattHours(std::span<const TimedWatts>(wattPoints), gap);
    const std::optional<std::string> note = energyNote(segments, energy.hasGap);

    std::optional<double> totalWattHours = energy.wattHours;
    // With a note, both energy and the average are withheld.
    if (note) totalWattHours.reset();
    std::optional<double> averageWatts;
    if (note) {
        // Mixed sources or a gap: the average is withheld like the energy.
    } else if (!energy.wattHours || !(rawDuration > 0)) {
        if (!wattPoints.empty()) averageWatts = wattSum / static_cast<double>(wattPoints.size());
    } else {
        // The average spreads energy over the whole session duration measured from its start.
        // Example: 10 Wh over 3600 s gives 10 W.
        averageWatts = *energy.wattHours * 3600 / rawDuration;
    }

    std::optional<std::int64_t> batteryDelta;
    if (batteryStart && batteryEnd) batteryDelta = saturatingSub(*batteryEnd, *batteryStart);

    // The top five are copied into topNetworkApps and then moved into networkSummary; the braced
    // initializers run in order, so the copy comes first.
    auto topNetworkApps = networkApps.materialize(5);

    return PowerSessionSummary{
        .durationSeconds = durationSeconds,
        .sampleCount = static_cast<std::int64_t>(observations.size()),
        .wattSampleCount = static_cast<std::int64_t>(wattPoints.size()),
        .averageWatts = averageWatts,
        .averageWattsNote = note,
        .minWatts = minWatts,
        .maxWatts = maxWatts,
        .totalWattHours = totalWattHours,
        .totalWattHoursNote = note,
        .batteryPercentStart = batteryStart,
        .batteryPercentEnd = batteryEnd,
        .batteryPercentDelta = batteryDelta,
        .maxThermalPressure = maxPressure,
        .maxTemperature = maxTemperature,
        .maxFanRPM = maxFan,
        .powerSegments = std::move(segments),
        .topContributors = std::move(contributors),
        .topNetworkApps = topNetworkApps,
        .totalBytesIn = bytesIn,
        .totalBytesOut = bytesOut,
        .peakBytesInPerSec = peakIn > 0 ? std::optional<double>(peakIn) : std::nullopt,
        .peakBytesOutPerSec = peakOut > 0 ? std::optional<double>(peakOut) : std::nullopt,
        .telemetryChannelNotes = PowerSessionAnalysis::telemetryChannelNotes(),
        .samplingConfidence = std::move(analysis.samplingConfidence),
        .batteryInsights = std::move(analysis.batteryInsights),
        .chargeBehavior = std::move(analysis.chargeBehavior),
        .processFamilies = std::move(analysis.processFamilies),
        .measurementOverhead = std::move(analysis.measurementOverhead),
        .networkSummary =
            PowerSessionNetworkSummary{
                .totalBytesIn = bytesIn,
                .totalBytesOut = bytesOut,
                .topMovers = std::move(topNetworkApps),
                .note = std::string(networkSummaryNote),
            },
        .thermalSummary = std::move(analysis.thermalSummary),
        .telemetryConsistencyChecks = std::move(analysis.telemetryConsistencyChecks),
    };
}

}  // namespace PowerSessionMetrics

}  // namespace pylonix
