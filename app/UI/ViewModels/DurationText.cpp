/*
 * Turns a count of seconds or minutes into the short duration texts the windows show; both
 * functions are stateless string builders.
 */
#include "UI/ViewModels/DurationText.h"

#include <algorithm>
#include <cmath>

namespace pylonix {

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds)) return "--";
    // Clamped before the conversion so a huge value cannot overflow it.
    const long long t = std::llround(std::clamp(seconds, 0.0, 1e15));
    // For example, 3725 s gives "1h 2m" with the leftover seconds dropped, and 125 s gives "2m
    // 5s".
    if (t >= 3600) return std::to_string(t / 3600) + "h " + std::to_string(t % 3600 / 60) + "m";
    if (t >= 60) return std::to_string(t / 60) + "m " + std::to_string(t % 60) + "s";
    return std::to_string(t) + "s";
}

std::string formatTimeLeftMinutes(int minutes) {
    // 125 minutes gives "2h 5m"; a negative count fails the test and prints as is, e.g. "-5m".
    if (minutes > 59) return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
    return std::to_string(minutes) + "m";
}

}  // namespace pylonix
