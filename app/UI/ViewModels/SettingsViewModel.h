#pragma once
// The rules of the settings window that do not need a widget.
#include <optional>
#include <string>

namespace pylonix::SettingsViewModel {

inline constexpr double minimumRefreshInterval = 0.5;  // s
inline constexpr double maximumRefreshInterval = 60;   // s
inline constexpr double refreshIntervalStep = 0.5;     // s

// To a multiple of 0.5 (halves away from zero), then into 0.5...60; NaN
// gives 0.5.
double normalizedRefreshInterval(double seconds);

// "1 second", "2 seconds", "2.5 seconds" of the normalised value.
std::string formatRefreshInterval(double seconds);

// The warning shown while a poll takes more than 30 % of the interval:
// "Sampling at ~31% of interval — ...", the share capped at 999 %.
std::optional<std::string> pollUtilizationWarning(std::optional<double> fraction);

}  // namespace pylonix::SettingsViewModel
