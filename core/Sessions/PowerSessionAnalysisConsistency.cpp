/*
 * Scans the observations for two telemetry patterns and emits one check per pattern found,
 * carrying the number of samples that showed it; an empty list means neither pattern occurred.
 */
#include "Sessions/PowerSessionAnalysis.h"

namespace pylonix::PowerSessionAnalysis {

std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks(
    std::span<const Observation> observations) {
    std::int64_t residualDominates = 0, incompleteChannels = 0;
    for (const auto& o : observations) {
        if (!o.snapshot) continue;
        const auto& s = *o.snapshot;
        // Only high-draw discharge samples are tested: draw of at least 20 W, silicon watts
        // missing or below 1 W (falling back to the power block's systemPower), and a residual of
        // at least three quarters of the draw. At 30 W draw, 0.4 W silicon and 24 W unattributed,
        // 24 >= 22.5, so the sample counts.
        if (o.powerSourceKind() == "batteryDischarge" && s.batteryDischargeWatts && *s.batteryDischargeWatts >= 20.0) {
            const double draw = *s.batteryDischargeWatts;
            std::optional<double> silicon = s.siliconWatts;
            if (!silicon && s.power) silicon = s.power->systemPower;
            const bool siliconNearZero = !silicon || *silicon < 1.0;
            const double residual = s.unattributedPower      ? *s.unattributedPower
                                    : s.displayAndOtherPower ? *s.displayAndOtherPower
                                                             : 0;
            if (siliconNearZero && residual >= 0.75 * draw) ++residualDominates;
        }
        // Counted for any sample with a power block, whatever its source kind.
        if (s.power && !s.power->siliconChannelsComplete) ++incompleteChannels;
    }
    std::vector<PowerSessionTelemetryConsistencyCheck> checks;
    if (residualDominates > 0)
        checks.push_back({
            .code = "battery-draw-residual-dominates",
            .severity = "warning",
            .message = "Battery draw was high while RAPL silicon watts were near zero; unattributed power "
                       "dominated and should not be read as measured display power.",
            .sampleCount = residualDominates,
        });
    if (incompleteChannels > 0)
        checks.push_back({
            .code = "incomplete-silicon-channels",
            .severity = "info",
            .message = "Some RAPL samples were missing silicon aggregate channels; residual/unattributed power "
                       "absorbs the missing rails.",
            .sampleCount = incompleteChannels,
        });
    return checks;
}

}  // namespace pylonix::PowerSessionAnalysis
