/*
 * Formatting and colour helpers: a duration shown as seconds, as minutes and seconds, or as hours
 * and minutes, and a tone for each power source kind.
 */
#pragma once
// Stand-in until the phase strip's own helpers are merged.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include "UI/ViewModels/Tone.h"
#include "Utilities/Format.h"

namespace pylonix::dashboard {

inline std::string formatDuration(double seconds) {
    // Non-finite input becomes 0, and the rest is clamped to 0...1e12 and rounded. For example,
    // 3725.4 gives "1h 2m", with the seconds dropped.
    const double r = std::isfinite(seconds) ? std::round(std::clamp(seconds, 0.0, 1e12)) : 0;
    const auto s = static_cast<long long>(r);
    if (s < 60) return format("%ds", s);
    if (s < 3600) return format("%dm %ds", s / 60, s % 60);
    return format("%dh %dm", s / 3600, (s % 3600) / 60);
}

inline Tone colorForSource(const std::string& kind, std::optional<bool> ac) {
    if (kind == "batteryDischarge") return Tone::orange;
    if (kind == "batteryChargeInput") return Tone::green;
    if (kind == "batterySupplement") return Tone::yellow;
    if (kind == "ioReportSiliconPower") return Tone::blue;
    return ac.value_or(false) ? Tone::mint : Tone::secondary;
}

}  // namespace pylonix::dashboard
