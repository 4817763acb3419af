/*
 * Sums relative process scores per family and measures the share taken by the monitoring family.
 * add picks the rows of each observation and classifies each name once through a cache. It adds
 * the score to the row's family and to the session total, and for the monitoring family also to
 * the overhead. families and overhead read those sums after the last observation.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

constexpr double overheadShare = 0.15;
constexpr std::string_view monitoringFamily = "monitoring overhead";

// The rows a sample contributes: the helper's (aggregates left out) when it
// has helper telemetry, else the sampled ones.
template <class Visit>
void forEachProcessScore(const Observation& observation, Visit&& visit) {
    // Helper rows win whenever helper telemetry is present, even if activity rows exist too.
    // Aggregate rows are skipped so their totals do not count twice.
    if (observation.hasProTelemetry) {
        for (const auto& row : observation.helperRows)
            if (!row.isAggregate && !PowerSessionMetrics::isKnownAggregateProcessName(row.name)) visit(row);
    } else {
        for (const auto& row : observation.activityRows) visit(row);
    }
}

}  // namespace

// Family names come from the static table or the "other" literal, so the views kept as keys of
// sums_ and in the cache stay valid.
std::string_view ProcessFold::familyOf(const std::string& name) {
    auto [it, inserted] = familyCache_.try_emplace(name);
    if (inserted) it->second = processFamily(name);
    return it->second;
}

void ProcessFold::add(const Observation& o) {
    forEachProcessScore(o, [&](const ObservedProcessRow& row) {
        // The decoder keeps only rows scoring above 0: a row of 0 would count toward its family
        // without weight, a negative one would make the overhead share exceed 1.
        assert(row.score > 0);
        const std::string_view family = familyOf(row.name);
        auto& sum = sums_[family];
        sum.score += row.score;
        // This counts rows, not observations: two processes of one family in one sample add 2.
        ++sum.count;
        total_ += row.score;
        if (family == monitoringFamily) {
            overhead_ += row.score;
            // Because this is a set, names come out sorted and each appears once.
            overheadNames_.insert(row.name);
        }
    });
}

std::vector<PowerSessionProcessFamilySummary> ProcessFold::families() const {
    std::vector<PowerSessionProcessFamilySummary> out;
    out.reserve(sums_.size());
    for (const auto& [family, sum] : sums_)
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

PowerSessionMeasurementOverhead ProcessFold::overhead() const {
    const double total = total_, overhead = overhead_;
    const auto& names = overheadNames_;
    // With a total of 200 and an overhead of 40, the fraction is 0.2, over the 0.15 share, so
    // overhead is observed. With no score at all the fraction stays absent and nothing is
    // observed.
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
                    : "No large share of Pylonix's own processes was observed in process impact.",
    };
}

std::vector<PowerSessionProcessFamilySummary> processFamilySummariesForTesting(std::span<const Observation> observations) {
    ProcessFold fold;
    return addAll(fold, observations).families();
}

PowerSessionMeasurementOverhead measurementOverheadSummaryForTesting(std::span<const PowerSessionProcessFamilySummary>,
                                                           std::span<const Observation> observations) {
    ProcessFold fold;
    return addAll(fold, observations).overhead();
}

}  // namespace pylonix::PowerSessionAnalysis
