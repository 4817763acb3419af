#pragma once
// A session's power phases as a thin proportional bar with a legend that
// merges the phases by source and AC state; also the source colours and the
// duration texts that every session-history view shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::history {

// Orange, green, yellow or blue by the source kind; any other kind mint on
// AC and secondary otherwise.
Tone colorForSource(std::string_view sourceKind, std::optional<bool> acConnected);

namespace PhaseStrip {
inline constexpr double barHeight = 12;
inline constexpr double gap = 2;
inline constexpr double minimumWidth = 3;
inline constexpr double cornerRadius = 3;
}  // namespace PhaseStrip

// A phase's time as the strip counts it: negative or non-finite as 0, so a
// corrupt phase can neither widen the others nor take time from its group.
double countedDuration(const PowerSessionPhaseDigest& phase);
double phaseTotalDuration(const std::vector<PowerSessionPhaseDigest>& phases);

struct PhaseSegment {
    double x = 0;
    double width = 0;
    Tone tone = Tone::secondary;
    bool operator==(const PhaseSegment&) const = default;
};

// One segment per phase in order. The gaps and every segment's minimum width
// are reserved first and the rest is shared by duration, so the segments end
// within `barWidth`; when even the minimums do not fit, the segments are cut
// at the bar's end and those starting beyond it are left out.
std::vector<PhaseSegment> phaseSegments(const std::vector<PowerSessionPhaseDigest>& phases, double barWidth);

// The phases of one source kind and AC state.
struct PhaseGroup {
    std::string id;  // "<sourceKind>-true", "-false" or "-nil"
    std::string sourceKind;
    std::string label;  // the first phase's source label
    std::optional<bool> acConnected;
    double durationSeconds = 0;
    std::optional<std::int64_t> batteryPercentDelta;  // absent when no phase has one
    bool operator==(const PhaseGroup&) const = default;
};

// Longest first; groups of equal time keep the order of their first phase.
std::vector<PhaseGroup> phaseGroups(const std::vector<PowerSessionPhaseDigest>& phases);

struct PhaseLegendRow {
    std::string id;
    Tone tone = Tone::secondary;
    std::string label;
    std::string durationText;
    std::optional<std::string> deltaText;  // "-12%", "+0%"
    Tone deltaTone = Tone::green;
    bool operator==(const PhaseLegendRow&) const = default;
};

std::vector<PhaseLegendRow> phaseLegend(const std::vector<PowerSessionPhaseDigest>& phases);

}  // namespace pylonix::history
