/*
 * Lays out a session's power phases as bar segments and merges them into legend groups. Every
 * duration passes through countedDuration, so a bad phase counts as zero both in the strip's
 * widths and in its group's time. phaseLegend builds on phaseGroups and colorForSource: each group
 * becomes a coloured row with a duration text and an optional battery change.
 */
#include "UI/ViewModels/PhaseStripModel.h"

#include <algorithm>
#include <cmath>

#include "Sessions/Analysis/SessionArithmetic.h"
#include "UI/ViewModels/DurationText.h"
#include "Utilities/Format.h"

namespace pylonix::history {

Tone colorForSource(std::string_view sourceKind, std::optional<bool> acConnected) {
    if (sourceKind == "batteryDischarge") return Tone::orange;
    if (sourceKind == "batteryChargeInput") return Tone::green;
    if (sourceKind == "batterySupplement") return Tone::yellow;
    if (sourceKind == "ioReportSiliconPower") return Tone::blue;
    // For kinds not listed above, an unknown AC state counts as off AC.
    return acConnected.value_or(false) ? Tone::mint : Tone::secondary;
}

double countedDuration(const PowerSessionPhaseDigest& phase) {
    const double d = phase.durationSeconds;
    // NaN, infinities and negative values all count as 0.
    return std::isfinite(d) && d > 0 ? d : 0;
}

double phaseTotalDuration(const std::vector<PowerSessionPhaseDigest>& phases) {
    double total = 0;
    for (const auto& phase : phases) total += countedDuration(phase);
    return total;
}

std::vector<PhaseSegment> phaseSegments(const std::vector<PowerSessionPhaseDigest>& phases, double barWidth) {
    std::vector<PhaseSegment> segments;
    if (phases.empty()) return segments;
    const double width = std::isfinite(barWidth) ? std::max(barWidth, 0.0) : 0.0;
    const double count = static_cast<double>(phases.size());
    // Three phases in a 100-wide bar reserve 3*3 + 2*2 = 13 and share the other 87. Durations 60,
    // 30 and 10 give widths 55.2, 29.1 and 11.7, which with the two gaps end at exactly 100.
    const double reserved = count * PhaseStrip::minimumWidth + (count - 1) * PhaseStrip::gap;
    const double shared = std::max(width - reserved, 0.0);
    // An overflowing sum (inf) shares nothing rather than making a NaN.
    const double total = phaseTotalDuration(phases);
    // With no counted time, every segment gets only the minimum width.
    const bool proportional = total > 0 && std::isfinite(total);
    double x = 0;
    for (const auto& phase : phases) {
        // A segment starting at or beyond the end is dropped, and the last kept one is cut to fit.
        // Five phases in a 10-wide bar share nothing: segments start at 0 and 5, each 3 wide, and
        // the loop stops at 10. A zero width gives none.
        if (x >= width) break;
        const double share = proportional ? countedDuration(phase) / total : 0;
        const double w = PhaseStrip::minimumWidth + shared * share;
        segments.push_back({x, std::min(w, width - x), colorForSource(phase.sourceKind, phase.acConnected)});
        x += w + PhaseStrip::gap;
    }
    return segments;
}

std::vector<PhaseGroup> phaseGroups(const std::vector<PowerSessionPhaseDigest>& phases) {
    std::vector<PhaseGroup> groups;
    for (const auto& phase : phases) {
        // The id joins the kind and the AC state, e.g. "batteryDischarge-false", so one kind seen
        // both on and off AC makes two groups.
        std::string id = phase.sourceKind + "-" +
                         (phase.acConnected ? (*phase.acConnected ? "true" : "false") : "nil");
        // The linear search keeps groups in the order of their first phase, and the stable sort
        // below keeps that order among equal durations.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const PhaseGroup& g) { return g.id == id; });
        if (group == groups.end()) {
            groups.push_back({std::move(id), phase.sourceKind, phase.sourceLabel, phase.acConnected, 0, {}});
            group = std::prev(groups.end());
        }
        group->durationSeconds += countedDuration(phase);
        // A group gets a delta only from phases that have one; the deltas are summed with
        // saturatingAdd.
        if (const auto delta = phase.batteryPercentDelta)
            group->batteryPercentDelta = saturatingAdd(group->batteryPercentDelta.value_or(0), *delta);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PhaseGroup& a, const PhaseGroup& b) { return a.durationSeconds > b.durationSeconds; });
    return groups;
}

std::vector<PhaseLegendRow> phaseLegend(const std::vector<PowerSessionPhaseDigest>& phases) {
    std::vector<PhaseLegendRow> rows;
    for (auto& group : phaseGroups(phases)) {
        PhaseLegendRow row{group.id, colorForSource(group.sourceKind, group.acConnected), std::move(group.label),
                           formatDuration(group.durationSeconds), std::nullopt, Tone::green};
        if (group.batteryPercentDelta) {
            // %+lld always prints the sign, so 0 shows "+0%" and -12 shows "-12%"; a loss is
            // orange, while no change or a gain is green.
            row.deltaText = format("%+lld%%", static_cast<long long>(*group.batteryPercentDelta));
            row.deltaTone = *group.batteryPercentDelta < 0 ? Tone::orange : Tone::green;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pylonix::history
