/*
 * Decides whether a helper sample is recent enough to use and sums its silicon rails. It also
 * instantiates the fast JSON record coding for both helper types.
 */
#include "Models/ProTelemetrySnapshot.h"

#include "Utilities/FastJson.h"

namespace pylonix {

std::optional<double> ProTelemetrySnapshot::freshPowerTotal(Date now, double maxAge) const {
    if (!isAvailable) return std::nullopt;
    const double age = secondsBetween(sampledAt, now);
    if (!(age >= 0 && age <= maxAge)) return std::nullopt;  // NaN maxAge: not fresh
    std::optional<double> total;
    for (const auto& watts : {cpuPowerWatts, gpuPowerWatts, anePowerWatts})
        if (watts) total = total.value_or(0) + *watts;
    return total;
}

PYLONIX_JSON_FAST_RECORD(ProProcessEnergy)
PYLONIX_JSON_FAST_RECORD(ProTelemetrySnapshot)

}  // namespace pylonix
