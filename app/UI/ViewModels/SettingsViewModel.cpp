/*
 * Rounds, clamps and words the settings window's refresh interval, and builds the warning for
 * polls that take too much of it.
 */
#include "UI/ViewModels/SettingsViewModel.h"

#include <algorithm>
#include <cmath>

#include "Utilities/Format.h"

namespace pylonix::SettingsViewModel {

double normalizedRefreshInterval(double seconds) {
    // std::round rounds halves away from zero.
    const double n = std::round(seconds * 2) / 2;
    if (!(n >= minimumRefreshInterval)) return minimumRefreshInterval;  // also NaN
    return std::min(n, maximumRefreshInterval);
}

std::string formatRefreshInterval(double seconds) {
    const double n = normalizedRefreshInterval(seconds);
    if (n == 1) return "1 second";
    // Whole values drop the decimal: 2 gives "2 seconds", 2.5 gives "2.5 seconds".
    if (n == std::floor(n)) return format("%.0f seconds", n);
    return format("%.1f seconds", n);
}

std::optional<std::string> pollUtilizationWarning(std::optional<double> fraction) {
    if (!fraction || !(*fraction > 0.3)) return std::nullopt;
    // Exactly 0.3 gives no warning. 0.314 gives "~31%", and a share above 9.99, such as 12, is
    // capped to "~999%".
    const double percent = std::round(std::min(*fraction, 9.99) * 100);
    return format("Sampling at ~%.0f%% of interval — consider a longer interval or low-impact mode.", percent);
}

}  // namespace pylonix::SettingsViewModel
