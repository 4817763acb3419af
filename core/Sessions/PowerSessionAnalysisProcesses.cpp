/*
 * Ranks process families by summed score and measures how much of all process score belongs to the
 * monitoring family. processScores picks the rows of one observation. Both summaries walk every
 * observation through processScores, each with its own FamilyCache, so they agree on which rows
 * count.
 */
#include "Sessions/PowerSessionAnalysis.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "Sessions/PowerSessionMetrics.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

// Overhead is reported as observed once the monitoring family holds at least this fraction of all
// process score.
constexpr double overheadShare = 0.15;
constexpr std::string_view monitoringFamily = "monitoring overhead";

// Process names repeat across samples: each is classified once per call.
class FamilyCache {
public:
    std::string_view familyOf(const std::string& name) {
        // try_emplace adds an empty entry on a miss, which is filled once; later calls for the
        // same name return the stored view.
        auto [it, inserted] = cache_.try_emplace(name);
        if (inserted) it->second = processFamily(name);
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string_view> cache_;
};

}  // namespace

std::vector<const ObservedProcessRow*> processScores(const Observation& observation) {
    std::vector<const ObservedProcessRow*> rows;
    // With pro telemetry only helper rows count, minus rows flagged aggregate or known aggregate
    // by name; otherwise every activity row counts. The returned pointers point into the
    // observation and are valid only while it lives.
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
            // count is rows, not observations: two processes of one family in the same observation
            // add 2.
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
            .note = "Grouped helper and /proc process scores are relative attribution, not validated per-process Wh.",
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
                // The set keeps the names unique and sorted, so the list below comes out ordered.
                names.insert(row->name);
            }
        }
    }
    // No process score at all leaves the fraction empty, and observed then stays false.
    const std::optional<double> fraction = total > 0 ? std::optional<double>(overhead / total) : std::nullopt;
    // For example 3 of 20 gives 0.15, exactly the threshold, so overhead is observed.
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
                    : "No large share of Pylonix's own processes was observed in process impact.",
    };
}

}  // namespace pylonix::PowerSessionAnalysis
