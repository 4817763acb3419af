/*
 * Builds a session report from a stored session's summary and its observations: phase digests from
 * the summary's power segments, a timeline cut to a maximum point count by salience, the thermal
 * digest, and contributors split into aggregate and actionable lists. TimelineFold takes
 * observations block after block and keeps a compact row per sample, with a presence bitmask and
 * an index into a table of distinct source kind and label pairs. Its result() either builds every
 * point and hands them to downsample, or, on a long session, chooses positions first and builds
 * only the kept points with their texts. The sample overload of report turns samples into
 * observations once, then both go through timeline and assemble.
 */
#include "Sessions/Analysis/PowerSessionReport.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

// Counts distinct source kinds across the phases; no phases, or one kind only, gives false.
bool PowerSessionReport::hasMixedPowerSources() const {
    std::set<std::string_view> kinds;
    for (const auto& phase : phases) kinds.insert(phase.sourceKind);
    return kinds.size() > 1;
}

// The battery change scaled to an hour, e.g. a delta of -12 over 7200 s gives -6; absent without a
// delta or when the duration is not above 0, which includes not a number.
std::optional<double> PowerSessionReport::batteryPercentPerHourForTesting() const {
    if (!summary.batteryPercentDelta || !(summary.durationSeconds > 0)) return std::nullopt;
    return static_cast<double>(*summary.batteryPercentDelta) / (summary.durationSeconds / 3600);
}

PowerSessionStory PowerSessionReport::story() const { return PowerSessionStoryGenerator::story(*this); }

namespace PowerSessionReportBuilder {

namespace {

// Adds absolute watts, a fifth of the temperature, the fan speed in thousands of RPM and both byte
// rates in millions; each missing value counts as 0. E.g. 20 W, 60 degrees, 3000 RPM and 2,000,000
// B/s in total give 20 + 12 + 3 + 2 = 37.
double salience(const PowerSessionTimelinePoint& p) {
    return std::fabs(p.watts.value_or(0)) + p.maxTemperature.value_or(0) / 5 +
           static_cast<double>(p.maxFanRPM.value_or(0)) / 1000 +
           (p.bytesInPerSec.value_or(0) + p.bytesOutPerSec.value_or(0)) / 1'000'000;
}

// Stable, so points with equal elapsed time keep their given order.
void sortByElapsed(std::vector<PowerSessionTimelinePoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.elapsedSeconds < b.elapsedSeconds; });
}

}  // namespace

namespace {

// The positions, among `count` points, that a timeline cut to `maxCount`
// (3 or more, below `count`) keeps, in the order chosen: the earliest and
// the latest, and the most salient of each bucket between them by elapsed
// time (equal times in their given order, ties to the first).
template <class Elapsed, class Salience>
std::vector<std::size_t> keptPositions(std::size_t count, std::int64_t maxCount, Elapsed&& elapsed,
                                       Salience&& salience) {
    // Sorted by reference: copying every point (two texts each) would cost
    // more than the choice itself on a long session.
    std::vector<std::size_t> sorted(count);
    for (std::size_t i = 0; i < count; ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return elapsed(a) < elapsed(b); });
    // The earliest and latest are always kept; the buckets share the points between them.
    const std::size_t interior = sorted.size() - 2;
    const std::int64_t buckets = std::max<std::int64_t>(maxCount, 3) - 2;
    std::vector<std::size_t> kept;
    kept.reserve(static_cast<std::size_t>(buckets) + 2);
    kept.push_back(sorted.front());
    const double n = static_cast<double>(interior);
    for (std::int64_t i = 0; i < buckets; ++i) {
        // Bucket bounds over the interior, rounded down: with 10 interior points and 3 buckets
        // they are [0,3), [3,6) and [6,10).
        const auto lo = static_cast<std::size_t>(static_cast<double>(i) / static_cast<double>(buckets) * n);
        const auto hi = static_cast<std::size_t>(static_cast<double>(i + 1) / static_cast<double>(buckets) * n);
        // An empty bucket arises when there are more buckets than interior points; it adds
        // nothing, so fewer than maxCount positions come back.
        if (lo >= hi) continue;
        std::size_t pick = lo;
        // Interior positions are offset by 1 past the earliest point, which is already kept.
        double best = salience(sorted[1 + lo]);
        for (std::size_t k = lo + 1; k < hi; ++k) {
            const double s = salience(sorted[1 + k]);
            // Strictly greater, so of equal salience the first in elapsed order wins.
            if (s > best) {
                best = s;
                pick = k;
            }
        }
        kept.push_back(sorted[1 + pick]);
    }
    kept.push_back(sorted.back());
    return kept;
}

}  // namespace

std::vector<PowerSessionTimelinePoint> downsample(std::span<const PowerSessionTimelinePoint> points,
                                                  std::int64_t maxCount) {
    // A count below 1, or one not exceeded, keeps every point as given.
    if (maxCount < 1 || points.size() <= static_cast<std::size_t>(maxCount))
        return {points.begin(), points.end()};
    // A single point: the first given point, without sorting by elapsed time.
    if (maxCount == 1) return {points.front()};
    std::vector<PowerSessionTimelinePoint> out;
    for (const std::size_t i : keptPositions(
             points.size(), maxCount, [&](std::size_t i) { return points[i].elapsedSeconds; },
             [&](std::size_t i) { return salience(points[i]); }))
        out.push_back(points[i]);
    // Returns the kept points in elapsed order.
    sortByElapsed(out);
    return out;
}

std::vector<PowerSessionPhaseDigest> phaseDigests(const PowerSessionSummary& summary) {
    // Only positive segment durations count toward the total, so negative or not-a-number ones
    // cannot shrink it.
    double segmentsTotal = 0;
    for (const auto& segment : summary.powerSegments)
        if (segment.durationSeconds > 0) segmentsTotal += segment.durationSeconds;
    // A not-a-number session duration is not above the segments' total.
    const double total = summary.durationSeconds > segmentsTotal ? summary.durationSeconds : segmentsTotal;

    std::vector<PowerSessionPhaseDigest> phases;
    for (const auto& segment : summary.powerSegments) {
        // A segment of one sample with no positive duration gives no phase.
        if (!(segment.sampleCount > 1 || segment.durationSeconds > 0)) continue;
        // Non-positive or not-a-number durations count as 0, so the fraction below stays within 0
        // and 1; e.g. 1800 s of a 3600 s total gives 0.5, and a zero total gives 0.
        const double duration = segment.durationSeconds > 0 ? segment.durationSeconds : 0;
        phases.push_back(PowerSessionPhaseDigest{
            .index = segment.index,
            .sourceKind = segment.sourceKind,
            .sourceLabel = segment.sourceLabel,
            .acConnected = segment.acConnected,
            .startedAt = segment.startedAt,
            .endedAt = segment.endedAt,
            .durationSeconds = duration,
            .durationFraction = total > 0 ? duration / total : 0,
            .sampleCount = segment.sampleCount,
            .wattSampleCount = segment.wattSampleCount,
            .averageWatts = segment.averageWatts,
            .minWatts = segment.minWatts,
            .maxWatts = segment.maxWatts,
            .totalWattHours = segment.totalWattHours,
            .batteryPercentDelta = segment.batteryPercentDelta,
        });
    }
    return phases;
}

void TimelineFold::add(std::span<const Observation> block) {
    for (const auto& o : block) {
        // Each observation must carry its sample; it is dereferenced without a check.
        const auto& sample = *o.sample;
        Row row{.timestamp = sample.timestamp, .elapsedSeconds = sample.elapsedSeconds};
        // The sample's own column wins over the decoded snapshot; the presence bit is set only
        // when one of them has a value.
        const auto set = [&](auto& field, std::uint8_t bit, const auto& column, const auto& fromSnapshot) {
            if (column) field = *column;
            else if (fromSnapshot) field = *fromSnapshot;
            else return;
            row.present |= bit;
        };
        const ObservedSnapshot* s = o.snapshot ? &*o.snapshot : nullptr;
        set(row.watts, Row::hasWatts, sample.totalWatts, s ? s->totalWatts : std::nullopt);
        set(row.maxTemperature, Row::hasTemperature, sample.maxTemperature,
            s ? s->maxSensorTemperature : std::nullopt);
        set(row.maxFanRPM, Row::hasFan, sample.maxFanRPM, s ? s->maxFanRPM : std::nullopt);
        // The percentage likewise comes from the column, else from the snapshot's battery charge.
        std::optional<std::int64_t> percent = sample.batteryPercent;
        if (!percent && s && s->battery) percent = s->battery->chargePercent;
        if (percent) {
            // Readable observations only: their percentages lie within 0-100.
            assert(*percent >= 0 && *percent <= 100);
            // Kept in one byte, which the 0-100 range fits.
            row.batteryPercent = static_cast<std::int8_t>(*percent);
            row.present |= Row::hasPercent;
        }
        // Both byte rates come only from the snapshot's network part and share one presence bit.
        if (s && s->network) {
            row.bytesInPerSec = s->network->totalBytesInPerSec;
            row.bytesOutPerSec = s->network->totalBytesOutPerSec;
            row.present |= Row::hasNetwork;
        }
        // Samples in a row nearly always share their source: the last one
        // is tried before the table.
        const auto power = PowerSessionMetrics::storedPowerPointView(o);
        const auto same = [&](std::uint32_t i) {
            return sources_[i].first == power.sourceKind && sources_[i].second == power.sourceLabel;
        };
        if (!rows_.empty() && same(rows_.back().source)) {
            row.source = rows_.back().source;
        } else {
            // Kind and label are joined with a NUL so that pairs such as ("ab", "c") and ("a",
            // "bc") get different keys.
            sourceKey_.assign(power.sourceKind).append(1, '\0').append(power.sourceLabel);
            auto it = sourceIndex_.find(sourceKey_);
            if (it == sourceIndex_.end()) {
                // A new pair takes the next index; sources_ and sourceIndex_ grow together, so an
                // index is the pair's position in sources_.
                it = sourceIndex_.emplace(sourceKey_, static_cast<std::uint32_t>(sources_.size())).first;
                sources_.emplace_back(power.sourceKind, power.sourceLabel);
            }
            row.source = it->second;
        }
        rows_.push_back(row);
    }
}

// Without its texts when only its figures are read.
PowerSessionTimelinePoint TimelineFold::point(std::size_t id, bool withTexts) const {
    const Row& row = rows_[id];
    const auto value = [&](const auto& field, std::uint8_t bit) {
        // A field reads as absent unless its presence bit is set, whatever value the row holds.
        return row.present & bit ? std::optional(field) : std::nullopt;
    };
    const bool network = row.present & Row::hasNetwork;
    PowerSessionTimelinePoint point{
        .id = static_cast<std::int64_t>(id),
        .elapsedSeconds = row.elapsedSeconds,
        .timestamp = row.timestamp,
        .watts = value(row.watts, Row::hasWatts),
        .batteryPercent = value(std::int64_t{row.batteryPercent}, Row::hasPercent),
        .maxTemperature = value(row.maxTemperature, Row::hasTemperature),
        .maxFanRPM = value(row.maxFanRPM, Row::hasFan),
        .bytesInPerSec = network ? std::optional(row.bytesInPerSec) : std::nullopt,
        .bytesOutPerSec = network ? std::optional(row.bytesOutPerSec) : std::nullopt,
    };
    // Points built only to score salience skip copying the two texts.
    if (withTexts) {
        point.sourceKind = sources_[row.source].first;
        point.sourceLabel = sources_[row.source].second;
    }
    return point;
}

std::vector<PowerSessionTimelinePoint> TimelineFold::result(std::int64_t maxTimelinePoints) const {
    std::vector<PowerSessionTimelinePoint> points;
    // Short sessions, and limits of 1 or less, build every point and let downsample decide: a
    // limit of 0 or below keeps all, 1 keeps the first.
    if (maxTimelinePoints <= 1 || rows_.size() <= static_cast<std::size_t>(maxTimelinePoints)) {
        points.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) points.push_back(point(i));
        return downsample(points, maxTimelinePoints);
    }
    // A long session: the choice reads each point's time and salience, and
    // only the points kept are built with their texts.
    for (const std::size_t i : keptPositions(
             rows_.size(), maxTimelinePoints, [&](std::size_t i) { return rows_[i].elapsedSeconds; },
             [&](std::size_t i) { return salience(point(i, false)); }))
        points.push_back(point(i));
    // Returns the kept points in elapsed order.
    sortByElapsed(points);
    return points;
}

PowerSessionReport report(const PowerSession& session, const PowerSessionSummary& summary,
                          std::span<const PowerSessionSample> samples, std::int64_t maxTimelinePoints) {
    // Observes the samples once, then takes the observation path.
    const auto observations = observeSession(samples);
    return report(session, summary, std::span<const Observation>(observations), maxTimelinePoints);
}

PowerSessionReport report(const PowerSession& session, const PowerSessionSummary& summary,
                          std::span<const Observation> observations, std::int64_t maxTimelinePoints) {
    // Timeline and thermal digest are both built from the same observations.
    return assemble(session, summary, timeline(observations, maxTimelinePoints),
                    PowerSessionThermalDigestBuilder::digest(observations, session.sampleInterval));
}

std::vector<PowerSessionTimelinePoint> timeline(std::span<const Observation> observations,
                                                std::int64_t maxTimelinePoints) {
    TimelineFold fold;
    fold.add(observations);
    return fold.result(maxTimelinePoints);
}

PowerSessionReport assemble(const PowerSession& session, const PowerSessionSummary& summary,
                            std::vector<PowerSessionTimelinePoint> timeline,
                            const PowerSessionThermalDigest& thermalDigest) {
    // Status and source are stored as their raw enum texts; phases come from the summary's
    // segments.
    PowerSessionReport r{
        .sessionID = session.id,
        .title = session.title,
        .status = std::string(rawValue(session.status())),
        .source = std::string(rawValue(session.source())),
        .startedAt = session.startedAt,
        .endedAt = session.endedAt,
        .sampleInterval = session.sampleInterval,
        .summary = summary,
        .phases = phaseDigests(summary),
        .timeline = std::move(timeline),
        .thermalDigest = thermalDigest,
    };
    // Each contributor goes to exactly one list, by isAggregate, in the summary's order.
    for (const auto& contributor : summary.topContributors)
        (contributor.isAggregate ? r.aggregateContributors : r.actionableContributors).push_back(contributor);
    return r;
}

}  // namespace PowerSessionReportBuilder

}  // namespace pylonix
